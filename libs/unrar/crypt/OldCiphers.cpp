#include "libs/unrar/crypt/OldCiphers.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "libs/unrar/crypt/Primitives.h"

namespace unrar::crypt {

namespace {

// The CRC-32 table (reflected, polynomial 0xEDB88320) that the old ciphers draw their mixing from.
const std::array<uint32_t, 256>& CrcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// RAR 1.3: a byte-wise running subtraction.
class Rar13 : public Cipher {
public:
    explicit Rar13(const std::string& password)
    {
        for (unsigned char p : password) {
            k_[0] = uint8_t(k_[0] + p);
            k_[1] ^= p;
            const uint8_t sum = uint8_t(k_[2] + p);
            k_[2] = uint8_t((sum << 1) | (sum >> 7));
        }
    }
    ~Rar13() override { Wipe(k_, sizeof k_); }
    size_t BlockSize() const override { return 1; }
    bool Decrypt(uint8_t* data, size_t len) override
    {
        for (size_t i = 0; i < len; ++i) {
            k_[1] = uint8_t(k_[1] + k_[2]);
            k_[0] = uint8_t(k_[0] + k_[1]);
            data[i] = uint8_t(data[i] - k_[0]);
        }
        return true;
    }

private:
    uint8_t k_[3] = {};
};

// RAR 1.5: a keystream from four 16-bit words stirred with the CRC table.
class Rar15 : public Cipher {
public:
    explicit Rar15(const std::string& password)
    {
        const auto& crc = CrcTable();
        uint32_t c = 0xffffffffu; // the running CRC, not complemented at the end
        for (unsigned char p : password)
            c = crc[(c ^ p) & 0xff] ^ (c >> 8);
        k_[0] = uint16_t(c);
        k_[1] = uint16_t(c >> 16);
        for (unsigned char p : password) {
            k_[2] = uint16_t(k_[2] ^ p ^ crc[p]);
            k_[3] = uint16_t(k_[3] + uint16_t(p + (crc[p] >> 16)));
        }
    }
    ~Rar15() override { Wipe(k_, sizeof k_); }
    size_t BlockSize() const override { return 1; }
    bool Decrypt(uint8_t* data, size_t len) override
    {
        const auto& crc = CrcTable();
        auto ror = [](uint16_t x) { return uint16_t((x >> 1) | (x << 15)); };
        for (size_t i = 0; i < len; ++i) {
            k_[0] = uint16_t(k_[0] + 0x1234);
            const uint32_t mix = crc[(k_[0] & 0x1fe) >> 1];
            k_[1] = uint16_t(k_[1] ^ mix);
            k_[2] = uint16_t(k_[2] - (mix >> 16));
            k_[0] ^= k_[2];
            k_[3] = ror(uint16_t(ror(k_[3]) ^ k_[1]));
            k_[0] ^= k_[3];
            data[i] ^= uint8_t(k_[0] >> 8);
        }
        return true;
    }

private:
    uint16_t k_[4] = {};
};

// The substitution table RAR 2.0 keys start from, part of the format.
constexpr uint8_t kSubst20[256] = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,  232, 1,   177, 233, 14,  88,
    219, 25,  223, 195, 244, 90,  87,  239, 153, 137, 255, 199, 147, 70,  92,  66,  246, 13,  216, 40,  62,  29,
    217, 230, 86,  6,   71,  24,  171, 196, 101, 113, 218, 123, 93,  91,  163, 178, 202, 67,  44,  235, 107, 250,
    75,  234, 49,  167, 125, 211, 83,  114, 157, 144, 32,  193, 143, 36,  158, 124, 247, 187, 89,  214, 141, 47,
    121, 228, 61,  130, 213, 194, 174, 251, 97,  110, 54,  229, 115, 57,  152, 94,  105, 243, 212, 55,  209, 245,
    63,  11,  164, 200, 31,  156, 81,  176, 227, 21,  76,  99,  139, 188, 127, 17,  248, 51,  207, 120, 189, 210,
    8,   226, 41,  72,  183, 203, 135, 165, 166, 60,  98,  7,   122, 38,  155, 170, 69,  172, 252, 238, 39,  134,
    59,  128, 236, 27,  240, 80,  131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201, 133, 74,  64,  20,  129,
    224, 185, 138, 103, 173, 182, 43,  34,  254, 82,  198, 151, 231, 180, 58,  10,  118, 26,  102, 12,  50,  132,
    22,  191, 136, 111, 162, 179, 45,  4,   148, 108, 161, 56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241,
    181, 190, 77,  225, 0,   46,  169, 186, 68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,  116, 184,
    160, 96,  109, 37,  30,  106, 140, 104, 150, 5,   204, 117, 112, 84,
};

// RAR 2.0: a 32-round Feistel network over 16-byte blocks, with a password-shuffled S-box and a
// key that every ciphertext block changes.
class Rar20 : public Cipher {
public:
    explicit Rar20(const std::string& password)
    {
        memcpy(s_, kSubst20, sizeof s_);
        const auto& crc = CrcTable();
        const size_t n = password.size();
        auto at = [&](size_t i) -> uint8_t { return i < n ? uint8_t(password[i]) : 0; };
        for (unsigned j = 0; j < 256; ++j)
            for (size_t i = 0; i < n; i += 2) {
                const uint8_t to = uint8_t(crc[uint8_t(at(i + 1) + j)]);
                uint8_t from = uint8_t(crc[uint8_t(at(i) - j)]);
                for (size_t k = 1; from != to; from = uint8_t(from + 1), ++k)
                    std::swap(s_[from], s_[uint8_t(from + i + k)]);
            }
        // The password itself, zero padded, run through the cipher settles the key.
        std::string block = password;
        block.resize((n + 15) & ~size_t(15), '\0');
        for (size_t i = 0; i < block.size(); i += 16)
            EncryptBlock(reinterpret_cast<uint8_t*>(&block[i]));
        Wipe(block);
    }
    ~Rar20() override
    {
        Wipe(k_, sizeof k_);
        Wipe(s_, sizeof s_);
    }
    size_t BlockSize() const override { return 16; }
    bool Decrypt(uint8_t* data, size_t len) override
    {
        for (size_t i = 0; i + 16 <= len; i += 16)
            DecryptBlock(data + i);
        return true;
    }

private:
    static uint32_t Get(const uint8_t* p)
    {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    static void Put(uint8_t* p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = uint8_t(v >> (8 * i));
    }
    static uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
    uint32_t Subst(uint32_t t) const
    {
        return uint32_t(s_[t & 0xff]) | uint32_t(s_[(t >> 8) & 0xff]) << 8 | uint32_t(s_[(t >> 16) & 0xff]) << 16 |
               uint32_t(s_[t >> 24]) << 24;
    }
    // The rounds, in key order for encryption and in reverse for decryption.
    void Rounds(uint8_t* b, bool forward)
    {
        uint32_t w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = Get(b + 4 * i) ^ k_[i];
        for (int r = 0; r < 32; ++r) {
            const uint32_t key = k_[(forward ? r : 31 - r) & 3];
            const uint32_t left = w[0] ^ Subst((w[2] + Rol(w[3], 11)) ^ key);
            const uint32_t right = w[1] ^ Subst((w[3] ^ Rol(w[2], 17)) + key);
            w[0] = w[2];
            w[1] = w[3];
            w[2] = left;
            w[3] = right;
        }
        Put(b, w[2] ^ k_[0]);
        Put(b + 4, w[3] ^ k_[1]);
        Put(b + 8, w[0] ^ k_[2]);
        Put(b + 12, w[1] ^ k_[3]);
    }
    // Each ciphertext block stirs the key for the next.
    void Stir(const uint8_t* cipher)
    {
        const auto& crc = CrcTable();
        for (int i = 0; i < 16; ++i)
            k_[i & 3] ^= crc[cipher[i]];
    }
    void EncryptBlock(uint8_t* b)
    {
        Rounds(b, true);
        Stir(b);
    }
    void DecryptBlock(uint8_t* b)
    {
        uint8_t cipher[16];
        memcpy(cipher, b, 16);
        Rounds(b, false);
        Stir(cipher);
    }

    uint32_t k_[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
    uint8_t s_[256];
};

} // namespace

std::unique_ptr<Cipher> MakeRar13Cipher(const std::string& password) { return std::make_unique<Rar13>(password); }
std::unique_ptr<Cipher> MakeRar15Cipher(const std::string& password) { return std::make_unique<Rar15>(password); }
std::unique_ptr<Cipher> MakeRar20Cipher(const std::string& password) { return std::make_unique<Rar20>(password); }

} // namespace unrar::crypt
