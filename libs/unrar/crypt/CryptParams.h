#pragma once
// How one entry (or a set's headers) is encrypted, as its header says.

#include <cstdint>

namespace unrar::crypt {

enum class Scheme {
    None,
    Rar13,  // unpack version 13
    Rar15,  // unpack version 15
    Rar20,  // unpack versions 20 and 26
    Rar30,  // unpack versions 29 and 36: AES-128, SHA-1 key
    Rar50,  // AES-256, PBKDF2-HMAC-SHA256 key
    Unknown // a version or cipher this library does not know
};

struct CryptParams {
    Scheme scheme = Scheme::None;
    uint8_t salt[16] = {}; // RAR 3: 8 bytes, RAR 5: 16
    bool hasSalt = false;
    uint8_t iv[16] = {};   // RAR 5 data
    uint8_t log2Count = 0; // RAR 5: PBKDF2 runs 2^log2Count rounds
    bool hasCheck = false; // RAR 5: the password check value below is stored and intact
    uint8_t check[8] = {};
    bool useMac = false; // RAR 5: the stored checksums are keyed with the password
};

} // namespace unrar::crypt
