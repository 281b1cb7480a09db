#pragma once
// The password of a run and the keys derived from it, each derived once per (password, salt,
// rounds): a solid or many-entry archive pays for the slow derivation once. Everything is wiped
// when the password changes hands for good (Clear) and when the ring goes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/unrar/crypt/Rar3Keys.h"
#include "libs/unrar/crypt/Rar5Keys.h"

namespace unrar::crypt {

class KeyRing {
public:
    KeyRing() = default;
    ~KeyRing();
    KeyRing(const KeyRing&) = delete;
    KeyRing& operator=(const KeyRing&) = delete;

    void SetPassword(const char* password);
    bool HasPassword() const { return !password_.empty(); }
    const std::string& Password() const { return password_; }
    // Forgets the password and every key.
    void Clear();

    // Null when the key cannot be derived (rounds beyond the format, libcrypto failing).
    const Rar5Keys* Rar5(const uint8_t salt[16], unsigned log2Count);
    // `salt` may be null.
    const Rar3Keys& Rar3(const uint8_t* salt);

private:
    struct Cached {
        std::string password;
        uint8_t salt[16];
        bool hasSalt;
        unsigned rounds; // log2 for RAR 5; 0 marks a RAR 3 key
        bool rar5;
        Rar5Keys k5;
        Rar3Keys k3;
        ~Cached();
    };
    Cached* Find(bool rar5, const uint8_t* salt, size_t saltLen, unsigned rounds);
    Cached& Add(bool rar5, const uint8_t* salt, size_t saltLen, unsigned rounds);

    std::string password_;
    std::vector<std::unique_ptr<Cached>> cache_;
    static constexpr size_t kMaxCached = 64;
};

} // namespace unrar::crypt
