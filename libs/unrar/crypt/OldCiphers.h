#pragma once
// The ciphers of RAR 1.3, 1.5 and 2.0 archives: keyed from the password alone, without salt or
// IV, each entry starting afresh. Weak by today's measure; here so that old releases open.

#include <memory>
#include <string>

#include "libs/unrar/crypt/DecryptingSource.h"

namespace unrar::crypt {

std::unique_ptr<Cipher> MakeRar13Cipher(const std::string& password);
std::unique_ptr<Cipher> MakeRar15Cipher(const std::string& password);
std::unique_ptr<Cipher> MakeRar20Cipher(const std::string& password);

} // namespace unrar::crypt
