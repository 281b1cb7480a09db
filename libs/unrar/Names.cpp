#include "libs/unrar/Names.h"

#include <cstdint>
#include <iconv.h>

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

std::string FromCp437(const std::string &s)
{
    if (IsUtf8(s))
        return s;
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == iconv_t(-1))
        return s;
    std::string out(s.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(s.data());
    size_t inLeft = s.size(), outLeft = out.size();
    char *o = out.data();
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1))
        return s;
    out.resize(out.size() - outLeft);
    return out;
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

std::string DecodeRar4Unicode(const std::string &raw)
{
    size_t zero = raw.find('\0');
    if (zero == std::string::npos)
        return raw; // already UTF-8
    const std::string name = raw.substr(0, zero);
    const uint8_t *enc = reinterpret_cast<const uint8_t *>(raw.data()) + zero + 1;
    size_t encSize = raw.size() - zero - 1, ep = 0;
    std::u16string w;
    const size_t maxLen = 1024;
    if (encSize == 0)
        return FromCp437(name);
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
