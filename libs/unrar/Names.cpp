#include "libs/unrar/Names.h"

#include <cstdint>
#include <iconv.h>

#include "libs/unrar/unrar.h"

namespace unrar {

bool IsUtf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += n + 1;
    }
    return true;
}

namespace {

// The bytes through iconv from `charset`; false when a byte has no character there.
bool Convert(const char *charset, const std::string &s, std::string &out)
{
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == iconv_t(-1))
        return false;
    out.assign(s.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(s.data());
    size_t inLeft = s.size(), outLeft = out.size();
    char *o = out.data();
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1))
        return false;
    out.resize(out.size() - outLeft);
    return true;
}

} // namespace

std::string FromCp437(const std::string &s)
{
    std::string out;
    if (IsUtf8(s) || !Convert("CP437", s, out))
        return s;
    return out;
}

std::string FromWindows1252(const std::string &s)
{
    std::string out;
    if (Convert("WINDOWS-1252", s, out))
        return out;
    // The five bytes Windows-1252 leaves undefined are taken as Latin-1, one byte at a time.
    out.clear();
    for (char c : s) {
        std::string one;
        if (Convert("WINDOWS-1252", std::string(1, c), one))
            out += one;
        else
            AppendUtf8(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string FromHostBytes(const std::string &s, uint32_t hostOS)
{
    // A Unix packer stores names in its locale's bytes: UTF-8 today, Latin-1 or Windows-1252
    // before; only DOS and Windows hosts use the OEM code page.
    if (hostOS == RAR_HOST_UNIX)
        return IsUtf8(s) ? s : FromWindows1252(s);
    return FromCp437(s);
}

void AppendUtf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xc0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(char(0xe0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    }
}

std::string DecodeRar4Unicode(const std::string &raw, uint32_t hostOS)
{
    size_t zero = raw.find('\0');
    if (zero == std::string::npos)
        return raw; // stored as UTF-8
    const std::string name = raw.substr(0, zero);
    const uint8_t *enc = reinterpret_cast<const uint8_t *>(raw.data()) + zero + 1;
    size_t encSize = raw.size() - zero - 1, ep = 0;
    std::u16string w;
    const size_t maxLen = 1024;
    if (encSize == 0)
        return FromHostBytes(name, hostOS);
    uint8_t high = enc[ep++];
    unsigned flags = 0, bits = 0;
    while (ep < encSize && w.size() < maxLen) {
        if (bits == 0) {
            flags = enc[ep++];
            bits = 8;
        }
        switch (flags >> 6) {
        case 0:
            if (ep < encSize)
                w.push_back(enc[ep++]);
            break;
        case 1:
            if (ep < encSize)
                w.push_back(char16_t(enc[ep++] + (high << 8)));
            break;
        case 2:
            if (ep + 1 < encSize)
                w.push_back(char16_t(enc[ep] | (enc[ep + 1] << 8)));
            ep += 2;
            break;
        case 3: {
            if (ep >= encSize)
                break;
            unsigned len = enc[ep++];
            if (len & 0x80) {
                if (ep >= encSize)
                    break;
                uint8_t corr = enc[ep++];
                for (len = (len & 0x7f) + 2; len > 0 && w.size() < maxLen; --len) {
                    size_t d = w.size();
                    uint8_t b = d < name.size() ? uint8_t(name[d]) : 0;
                    w.push_back(char16_t(((b + corr) & 0xff) + (high << 8)));
                }
            } else {
                for (len += 2; len > 0 && w.size() < maxLen; --len) {
                    size_t d = w.size();
                    w.push_back(d < name.size() ? uint8_t(name[d]) : 0);
                }
            }
            break;
        }
        }
        flags = (flags << 2) & 0xff;
        bits -= 2;
    }
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t c = w[i];
        if (c == 0)
            break;
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < w.size() && w[i + 1] >= 0xdc00 && w[i + 1] < 0xe000) {
            c = 0x10000 + ((c - 0xd800) << 10) + (w[i + 1] - 0xdc00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string NormalizeName(std::string s)
{
    size_t z = s.find('\0');
    if (z != std::string::npos)
        s.resize(z);
    for (char &c : s)
        if (c == '\\')
            c = '/';
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace unrar
