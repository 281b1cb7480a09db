#pragma once
// RAR 5 keys: the AES-256 key, the key that makes checksums into MACs and the password check
// value, all from one PBKDF2-HMAC-SHA256 run over the password and the salt.

#include <cstdint>
#include <string>

namespace unrar::crypt {

constexpr unsigned kMaxRar5Log2Count = 24;

struct Rar5Keys {
    uint8_t key[32];
    uint8_t hashKey[32];
    uint8_t check[8];
};

// False when libcrypto fails or `log2Count` is beyond what the format allows.
bool DeriveRar5(const std::string& password, const uint8_t salt[16], unsigned log2Count, Rar5Keys& out);

// Whether a stored check value is intact: its 4-byte checksum is the start of its SHA-256.
bool Rar5CheckIntact(const uint8_t check[8], const uint8_t sum[4]);

// The keyed forms the archiver stores for encrypted entries' checksums.
uint32_t Rar5KeyedCrc(const uint8_t hashKey[32], uint32_t crc);
void Rar5KeyedBlake(const uint8_t hashKey[32], const uint8_t digest[32], uint8_t out[32]);

} // namespace unrar::crypt
