#include "libs/unrar/crypt/Rar5Keys.h"

#include <cstring>
#include <thread>

#include "libs/unrar/crypt/Primitives.h"

namespace unrar::crypt {

bool DeriveRar5(const std::string& password, const uint8_t salt[16], unsigned log2Count, Rar5Keys& out)
{
    if (log2Count > kMaxRar5Log2Count)
        return false;
    // PBKDF2 XORs every round into its result, and the format keeps XORing past the key's rounds:
    // 16 rounds more give the hash key, 32 more the check value. Those are PBKDF2 results of
    // their own, with the longer counts.
    // The three runs are independent: side by side they take the time of one.
    const uint32_t rounds = uint32_t(1) << log2Count;
    uint8_t value[32];
    bool okHash = false, okCheck = false;
    std::thread hash([&] { okHash = Pbkdf2Sha256(password, salt, 16, rounds + 16, out.hashKey); });
    std::thread check([&] { okCheck = Pbkdf2Sha256(password, salt, 16, rounds + 32, value); });
    const bool okKey = Pbkdf2Sha256(password, salt, 16, rounds, out.key);
    hash.join();
    check.join();
    if (!okKey || !okHash || !okCheck) {
        Wipe(value, sizeof value);
        return false;
    }
    memset(out.check, 0, sizeof out.check);
    for (size_t i = 0; i < sizeof value; ++i)
        out.check[i % sizeof out.check] ^= value[i];
    Wipe(value, sizeof value);
    return true;
}

bool Rar5CheckIntact(const uint8_t check[8], const uint8_t sum[4])
{
    uint8_t digest[32];
    Sha256(check, 8, digest);
    return memcmp(digest, sum, 4) == 0;
}

uint32_t Rar5KeyedCrc(const uint8_t hashKey[32], uint32_t crc)
{
    const uint8_t raw[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
    uint8_t mac[32];
    HmacSha256(hashKey, 32, raw, sizeof raw, mac);
    uint32_t folded = 0;
    for (size_t i = 0; i < sizeof mac; ++i)
        folded ^= uint32_t(mac[i]) << ((i & 3) * 8);
    return folded;
}

void Rar5KeyedBlake(const uint8_t hashKey[32], const uint8_t digest[32], uint8_t out[32])
{
    HmacSha256(hashKey, 32, digest, 32, out);
}

} // namespace unrar::crypt
