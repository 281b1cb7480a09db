#include "libs/unrar/crypt/Primitives.h"

#include <algorithm>
#include <new>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace unrar::crypt {

void Wipe(void* p, size_t len)
{
    if (p && len)
        OPENSSL_cleanse(p, len);
}

void Wipe(std::string& s)
{
    // The whole capacity: shorter texts assigned earlier may have left bytes past size().
    if (s.capacity())
        OPENSSL_cleanse(s.data(), s.capacity());
    s.clear();
}

AesCbc::AesCbc(const uint8_t* key, size_t keyBytes, const uint8_t iv[16], Direction dir)
{
    const EVP_CIPHER* cipher = keyBytes == 32 ? EVP_aes_256_cbc() : keyBytes == 16 ? EVP_aes_128_cbc() : nullptr;
    if (!cipher)
        return;
    ctx_ = EVP_CIPHER_CTX_new();
    if (!ctx_)
        throw std::bad_alloc();
    if (EVP_CipherInit_ex(ctx_, cipher, nullptr, key, iv, dir == Encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx_, 0) != 1) {
        EVP_CIPHER_CTX_free(ctx_);
        ctx_ = nullptr;
    }
}

AesCbc::~AesCbc()
{
    // Freeing the context wipes the expanded key with it.
    EVP_CIPHER_CTX_free(ctx_);
}

bool AesCbc::Run(const uint8_t* in, uint8_t* out, size_t len)
{
    if (!ctx_ || len % 16)
        return false;
    while (len > 0) {
        int chunk = int(std::min<size_t>(len, 1u << 30));
        int outl = 0;
        if (EVP_CipherUpdate(ctx_, out, &outl, in, chunk) != 1 || outl != chunk)
            return false;
        in += chunk;
        out += chunk;
        len -= size_t(chunk);
    }
    return true;
}

Sha1::Sha1()
{
    ctx_ = EVP_MD_CTX_new();
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha1(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha1::~Sha1() { EVP_MD_CTX_free(ctx_); }

void Sha1::Update(const void* data, size_t len) { EVP_DigestUpdate(ctx_, data, len); }

void Sha1::Peek(uint8_t out[20]) const
{
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    if (!copy || EVP_MD_CTX_copy_ex(copy, ctx_) != 1) {
        EVP_MD_CTX_free(copy);
        throw std::bad_alloc();
    }
    unsigned n = 0;
    EVP_DigestFinal_ex(copy, out, &n);
    EVP_MD_CTX_free(copy);
}

void Sha1::Final(uint8_t out[20])
{
    unsigned n = 0;
    EVP_DigestFinal_ex(ctx_, out, &n);
}

void Sha256(const void* data, size_t len, uint8_t out[32])
{
    unsigned n = 0;
    EVP_Digest(data, len, out, &n, EVP_sha256(), nullptr);
}

void HmacSha256(const uint8_t* key, size_t keyLen, const void* data, size_t len, uint8_t out[32])
{
    unsigned n = 0;
    HMAC(EVP_sha256(), key, int(keyLen), static_cast<const unsigned char*>(data), len, out, &n);
}

bool Pbkdf2Sha256(const std::string& password, const uint8_t* salt, size_t saltLen, uint32_t iterations,
                  uint8_t out[32])
{
    return PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, int(saltLen), int(iterations), EVP_sha256(),
                             32, out) == 1;
}

} // namespace unrar::crypt
