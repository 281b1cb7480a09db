#pragma once
// An entry's packed bytes as decoders and the writer want them: decrypted when the entry is
// encrypted, with the password of the archive's key ring.

#include <cstdint>
#include <memory>

#include "libs/unrar/Archive.h"
#include "libs/unrar/unpack/Unpacker.h"

namespace unrar::crypt {

// Whether the entry can be read with the ring's password, before any data is read: 0, or
// ERAR_MISSING_PASSWORD, ERAR_BAD_PASSWORD (RAR 5 knows from its check value),
// ERAR_UNKNOWN_FORMAT (a cipher this library does not have).
int CheckPassword(KeyRing& keys, const Entry& e);

// The packed bytes of entry `index` across its parts. The key is derived when the first byte is
// read, so a solid chain can queue an entry before its password is set.
std::unique_ptr<Source> OpenEntryData(Archive& arc, uint64_t index);

// The checksums of an entry as its header stores them: keyed with the password when it says so.
void KeyChecksums(KeyRing& keys, const Entry& e, uint32_t& crc, uint8_t blake[32]);

} // namespace unrar::crypt
