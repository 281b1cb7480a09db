#include "libs/unrar/crypt/Rar3Keys.h"

#include "libs/unrar/crypt/Primitives.h"

namespace unrar::crypt {

std::string Utf16Le(const std::string& s)
{
    std::string out;
    auto put = [&](uint32_t u) {
        out.push_back(char(u & 0xff));
        out.push_back(char(u >> 8));
    };
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        uint32_t cp = c;
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size();
        if (ok && n > 1) {
            cp = c & (0x7f >> n);
            for (size_t k = 1; k < n && ok; ++k) {
                const uint8_t t = uint8_t(s[i + k]);
                ok = (t & 0xc0) == 0x80;
                cp = (cp << 6) | (t & 0x3f);
            }
        }
        if (!ok) {
            put(c);
            ++i;
            continue;
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xd800 + (cp >> 10));
            put(0xdc00 + (cp & 0x3ff));
        } else {
            put(cp);
        }
    }
    return out;
}

bool Rar3PasswordSupported(const std::string& passwordUtf8, bool salted)
{
    std::string wide = Utf16Le(passwordUtf8);
    const bool ok = wide.size() + (salted ? 8 : 0) <= 64;
    Wipe(wide);
    return ok;
}

void DeriveRar3(const std::string& passwordUtf8, const uint8_t* salt, Rar3Keys& out)
{
    constexpr uint32_t kRounds = 1u << 18;
    std::string block = Utf16Le(passwordUtf8);
    if (salt)
        block.append(reinterpret_cast<const char*>(salt), 8);
    const size_t counterAt = block.size();
    block.append(3, '\0');
    Sha1 sha;
    uint8_t digest[20];
    for (uint32_t i = 0; i < kRounds; ++i) {
        block[counterAt] = char(i);
        block[counterAt + 1] = char(i >> 8);
        block[counterAt + 2] = char(i >> 16);
        sha.Update(block.data(), block.size());
        // Sixteen times along the way, the last byte of the digest so far is one byte of the IV.
        if (i % (kRounds / 16) == 0) {
            sha.Peek(digest);
            out.iv[i / (kRounds / 16)] = digest[19];
        }
    }
    sha.Final(digest);
    // The key is the first four digest words, each in little-endian byte order.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            out.key[w * 4 + b] = digest[w * 4 + 3 - b];
    Wipe(digest, sizeof digest);
    Wipe(block);
}

} // namespace unrar::crypt
