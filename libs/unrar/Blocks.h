#pragma once
// Framing of one header block, with its checksum, as RAR 4 and RAR 5 write them.
// The fixture writer builds archives with these.
#include <cstdint>
#include <string>

namespace unrar {

// RAR 4: CRC16 (low half of CRC32), type, flags, size, then the body.
std::string Rar4Block(uint8_t type, uint16_t flags, const std::string &body);
// RAR 5: CRC32, the body's size as a vint, then the body.
std::string Rar5Block(const std::string &body);

} // namespace unrar
