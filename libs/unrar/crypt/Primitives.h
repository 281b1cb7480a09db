#pragma once
// The cryptographic building blocks, all from libcrypto: AES-CBC, SHA-1, SHA-256, HMAC-SHA256,
// PBKDF2-HMAC-SHA256. Nothing here knows RAR; the derivations that are RAR's own live in Kdf.

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace unrar::crypt {

// Overwrites secret bytes so that the optimiser cannot drop the store.
void Wipe(void* p, size_t len);
void Wipe(std::string& s);

// AES in CBC mode without padding, 128- or 256-bit keys, over whole 16-byte blocks.
class AesCbc {
public:
    enum Direction { Decrypt, Encrypt };
    AesCbc(const uint8_t* key, size_t keyBytes, const uint8_t iv[16], Direction dir);
    ~AesCbc();
    AesCbc(const AesCbc&) = delete;
    AesCbc& operator=(const AesCbc&) = delete;
    // `len` must be a multiple of 16; in place is allowed. False when libcrypto fails.
    bool Run(const uint8_t* in, uint8_t* out, size_t len);
    bool Ok() const { return ctx_ != nullptr; }

private:
    EVP_CIPHER_CTX* ctx_ = nullptr;
};

// SHA-1 fed in steps, with the digest of what was fed so far available at any time.
class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;
    void Update(const void* data, size_t len);
    // The digest so far; the state goes on unchanged.
    void Peek(uint8_t out[20]) const;
    void Final(uint8_t out[20]);

private:
    EVP_MD_CTX* ctx_ = nullptr;
};

void Sha256(const void* data, size_t len, uint8_t out[32]);
void HmacSha256(const uint8_t* key, size_t keyLen, const void* data, size_t len, uint8_t out[32]);
// One 32-byte block of PBKDF2-HMAC-SHA256.
bool Pbkdf2Sha256(const std::string& password, const uint8_t* salt, size_t saltLen, uint32_t iterations,
                  uint8_t out[32]);

} // namespace unrar::crypt
