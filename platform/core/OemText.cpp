#include "platform/core/OemText.h"

#include "platform/core/Charset.h"

#include <algorithm>

namespace platform {

namespace {

constexpr char Bom[] = "\xEF\xBB\xBF";

bool HasBom(const std::string& bytes) { return bytes.compare(0, 3, Bom) == 0; }

// The converter maps bytes 0x00-0x1F and 0x7F to control characters, but the
// OEM font draws pictures there (smileys, arrows, card suits) and NFO art uses
// them. NUL draws blank.
const char* ControlGlyph(unsigned char c)
{
    static const char* const low[32] = {
        " ",      "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022", "\u25D8", nullptr,  nullptr,
        "\u2642", "\u2640", nullptr,  "\u266B", "\u263C", "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7",
        "\u25AC", "\u21A8", "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC",
    };
    if (c < 32)
        return low[c];
    return c == 0x7F ? "\u2302" : nullptr;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceAt(const std::string& s, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size())
        return 0;
    return IsValidUtf8(s.substr(i, len)) ? len : 0;
}

// A text that says it is UTF-8 may still hold a stray byte: show it as the replacement character.
std::string SanitizedUtf8(const std::string& s)
{
    if (IsValidUtf8(s))
        return s;
    std::string out;
    out.reserve(s.size() + 16);
    for (size_t i = 0; i < s.size();) {
        const size_t len = Utf8SequenceAt(s, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s, i, len);
            i += len;
        }
    }
    return out;
}

} // namespace

bool IsUtf8Text(const std::string& bytes)
{
    if (HasBom(bytes))
        return true;
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return !ascii && IsValidUtf8(bytes);
}

std::string OemTextToUtf8(const std::string& bytes)
{
    if (IsUtf8Text(bytes))
        return SanitizedUtf8(HasBom(bytes) ? bytes.substr(3) : bytes);
    const std::string converted = OemToUtf8(bytes);
    // Below 0x80 a UTF-8 byte is always a whole character, so the controls can be swapped in place.
    std::string out;
    out.reserve(converted.size());
    for (char ch : converted) {
        if (const char* glyph = ControlGlyph(static_cast<unsigned char>(ch)))
            out += glyph;
        else
            out += ch;
    }
    return out;
}

} // namespace platform
