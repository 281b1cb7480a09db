#pragma once
// RAR 2.9 to 4.x keys: AES-128 key and IV from 2^18 SHA-1 rounds over the UTF-16LE password and
// the 8-byte salt.

#include <cstdint>
#include <string>

namespace unrar::crypt {

struct Rar3Keys {
    uint8_t key[16];
    uint8_t iv[16];
};

// Whether the derivation can be done right for this password: the archiver hashes with a SHA-1 of
// its own that rewrites its input whenever a round's input spans a whole 64-byte block, which
// passwords of more than 28 characters make it do. libcrypto's SHA-1 does not, so such keys
// would come out wrong.
bool Rar3PasswordSupported(const std::string& passwordUtf8, bool salted);

// `salt` may be null: entries written without one use the password alone.
void DeriveRar3(const std::string& passwordUtf8, const uint8_t* salt, Rar3Keys& out);

// The password as the format hashes it: UTF-16LE, without a terminator. Invalid UTF-8 bytes
// stand for themselves.
std::string Utf16Le(const std::string& utf8);

} // namespace unrar::crypt
