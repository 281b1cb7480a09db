#include "libs/unrar/crypt/DecryptingSource.h"

#include <cstring>

#include "libs/unrar/crypt/Primitives.h"
#include "libs/unrar/unrar.h"

namespace unrar::crypt {

namespace {

class AesCipher : public Cipher {
public:
    AesCipher(const uint8_t* key, size_t keyBytes, const uint8_t iv[16]) : aes_(key, keyBytes, iv, AesCbc::Decrypt) {}
    size_t BlockSize() const override { return 16; }
    bool Decrypt(uint8_t* data, size_t len) override { return aes_.Run(data, data, len); }
    bool Ok() const { return aes_.Ok(); }

private:
    AesCbc aes_;
};

} // namespace

std::unique_ptr<Cipher> MakeAesCipher(const uint8_t* key, size_t keyBytes, const uint8_t iv[16])
{
    auto c = std::make_unique<AesCipher>(key, keyBytes, iv);
    if (!c->Ok())
        return nullptr;
    return c;
}

DecryptingSource::DecryptingSource(std::unique_ptr<Source> inner, std::unique_ptr<Cipher> cipher)
    : inner_(std::move(inner)), cipher_(std::move(cipher))
{
}

int DecryptingSource::Read(void* out, size_t len, size_t& got)
{
    got = 0;
    if (readyAt_ < ready_.size()) {
        size_t n = std::min(len, ready_.size() - readyAt_);
        memcpy(out, ready_.data() + readyAt_, n);
        readyAt_ += n;
        got = n;
        if (readyAt_ == ready_.size()) {
            Wipe(ready_.data(), ready_.size());
            ready_.clear();
            readyAt_ = 0;
        }
        return 0;
    }
    if (ended_ || len == 0)
        return 0;
    const size_t block = cipher_->BlockSize();
    // A buffer too small for one block goes through our own.
    const bool small = len < block + carry_.size();
    std::vector<uint8_t> own;
    uint8_t* buf = static_cast<uint8_t*>(out);
    size_t cap = len;
    if (small) {
        own.resize(block * 4);
        buf = own.data();
        cap = own.size();
    }
    size_t have = carry_.size();
    if (have)
        memcpy(buf, carry_.data(), have);
    carry_.clear();
    while (have < block) {
        size_t n = 0;
        if (int r = inner_->Read(buf + have, cap - have, n))
            return r;
        if (n == 0) {
            ended_ = true;
            return 0;
        }
        have += n;
    }
    const size_t whole = have - have % block;
    carry_.assign(buf + whole, buf + have);
    if (!cipher_->Decrypt(buf, whole))
        return ERAR_BAD_DATA;
    if (!small) {
        got = whole;
        return 0;
    }
    size_t n = std::min(len, whole);
    memcpy(out, buf, n);
    ready_.assign(buf + n, buf + whole);
    Wipe(own.data(), own.size());
    got = n;
    return 0;
}

} // namespace unrar::crypt
