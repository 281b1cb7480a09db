#pragma once
// MS-DOS date-and-time words, which RAR 4 headers and the API's FileTime carry.

#include <cstdint>

namespace unrar {

int64_t DosToUnix(uint32_t dos);
uint32_t UnixToDos(int64_t secs);

} // namespace unrar
