#include "platform/core/Charset.h"

#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

std::string Convert(const char* from, const std::string& bytes)
{
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return bytes;
    std::string out;
    out.reserve(bytes.size() * 3);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte the code page leaves undefined: show the replacement character and go on.
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

bool IsValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= s.size())
            return false;
        char32_t v = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80)
                return false;
            v = (v << 6) | (n & 0x3F);
        }
        if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string AnsiToUtf8(const std::string& bytes) { return Convert("WINDOWS-1252", bytes); }

std::string OemToUtf8(const std::string& bytes) { return Convert("CP437", bytes); }

std::string CutToCharacters(const std::string& text, size_t max)
{
    if (text.size() <= max)
        return text;
    if (!IsValidUtf8(text))
        return text.substr(0, max);
    size_t end = 0, count = 0;
    while (end < text.size() && count < max) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end; // continuation bytes belong to the character before
        ++count;
    }
    return text.substr(0, end);
}

std::string ShortString(const std::string& text) { return CutToCharacters(text, 255); }

std::string AnsiTextToUtf8(const std::string& bytes) { return IsValidUtf8(bytes) ? bytes : AnsiToUtf8(bytes); }

} // namespace platform
