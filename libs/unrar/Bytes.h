#pragma once
// Little-endian fields, RAR 5 variable-length integers and CRC32, shared by the reader and the
// writer of headers.

#include <cstddef>
#include <cstdint>
#include <string>

namespace unrar {

uint32_t Crc32(uint32_t crc, const void* data, size_t len);

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t Le64(const uint8_t* p) { return Le32(p) | (uint64_t(Le32(p + 4)) << 32); }

inline void Put16(std::string& s, uint32_t v)
{
    s.push_back(char(v & 0xff));
    s.push_back(char((v >> 8) & 0xff));
}
inline void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xffff);
    Put16(s, v >> 16);
}
inline void PutVint(std::string& s, uint64_t v)
{
    while (v >= 0x80) {
        s.push_back(char((v & 0x7f) | 0x80));
        v >>= 7;
    }
    s.push_back(char(v));
}

// A bounded cursor over a header; every read past the end sets `bad` and yields 0.
struct Cursor {
    const uint8_t* p;
    size_t n;
    size_t i = 0;
    bool bad = false;
    Cursor(const uint8_t* data, size_t len) : p(data), n(len) {}
    size_t Left() const { return i <= n ? n - i : 0; }
    bool Need(size_t k)
    {
        if (bad || Left() < k) {
            bad = true;
            return false;
        }
        return true;
    }
    uint8_t U8() { return Need(1) ? p[i++] : 0; }
    uint16_t U16() { return Need(2) ? (i += 2, Le16(p + i - 2)) : 0; }
    uint32_t U32() { return Need(4) ? (i += 4, Le32(p + i - 4)) : 0; }
    uint64_t U64() { return Need(8) ? (i += 8, Le64(p + i - 8)) : 0; }
    uint64_t Vint()
    {
        uint64_t v = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (!Need(1))
                return 0;
            uint8_t b = p[i++];
            if (shift == 63 && (b & 0x7e)) {
                bad = true;
                return 0;
            }
            v |= uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        bad = true;
        return 0;
    }
    std::string Bytes(size_t k)
    {
        if (!Need(k))
            return {};
        std::string s(reinterpret_cast<const char*>(p + i), k);
        i += k;
        return s;
    }
    void Skip(size_t k)
    {
        if (Need(k))
            i += k;
    }
};

} // namespace unrar
