#pragma once
// Stored data moved from a volume to an output file: large pieces are copied by the kernel while
// another core reads the output back and computes the checksum of what was written; small ones
// are read, hashed and written here.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace unrar {

// Consecutive spans of the piece, on whichever thread hashes it.
using HashSpan = std::function<void(const uint8_t*, size_t)>;
// Each block once it is in the output (or, without an output, read), on the caller's thread;
// a nonzero answer stops the copy and is returned.
using BlockDone = std::function<int(const uint8_t*, size_t)>;

// Copies `size` bytes at `offset` of `in` to the current position of `out`, which must be open
// for reading too (or only reads them when `out` is negative). 0, the answer of `done`,
// ERAR_EREAD or ERAR_EWRITE.
int CopyStored(int in, uint64_t offset, uint64_t size, int out, const HashSpan& hash, const BlockDone& done);

} // namespace unrar
