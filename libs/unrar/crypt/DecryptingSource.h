#pragma once
// Packed bytes decrypted on their way from the volumes to the writer or a decoder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "libs/unrar/unpack/Unpacker.h"

namespace unrar::crypt {

// A cipher in the direction of reading, over whole blocks.
class Cipher {
public:
    virtual ~Cipher() = default;
    virtual size_t BlockSize() const = 0;
    // `len` is a multiple of BlockSize(); in place. False when the cipher fails.
    virtual bool Decrypt(uint8_t* data, size_t len) = 0;
};

std::unique_ptr<Cipher> MakeAesCipher(const uint8_t* key, size_t keyBytes, const uint8_t iv[16]);

class DecryptingSource : public Source {
public:
    DecryptingSource(std::unique_ptr<Source> inner, std::unique_ptr<Cipher> cipher);
    // 0 with got == 0 at the end. Bytes past the last whole block cannot be decrypted and are
    // dropped; the entry's size check then tells.
    int Read(void* buf, size_t len, size_t& got) override;

private:
    std::unique_ptr<Source> inner_;
    std::unique_ptr<Cipher> cipher_;
    std::vector<uint8_t> carry_; // ciphertext short of a whole block
    std::vector<uint8_t> ready_; // plaintext the caller's small buffer could not take
    size_t readyAt_ = 0;
    bool ended_ = false;
};

} // namespace unrar::crypt
