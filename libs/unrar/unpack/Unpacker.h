#pragma once
// What every decoder of a RAR compression algorithm offers: packed bytes in from a Source, an
// entry's unpacked bytes out in large blocks that point into the decoder's own memory.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace unrar {

// Packed bytes of one entry, in order, across volumes.
class Source {
public:
    virtual ~Source() = default;
    // 0 with got == 0 at the end, otherwise an ERAR_ code.
    virtual int Read(void* buf, size_t len, size_t& got) = 0;
};

// The algorithms, by the version number their headers carry.
enum class Algorithm {
    V15, // RAR 1.3/1.4 archives and unpack version 15
    V20, // unpack versions 20 and 26, with the audio blocks
    V29, // unpack versions 29 and 36: LZ with filters, PPMd
    V50, // RAR 5 compression version 0
    V70, // RAR 5 compression version 1: larger dictionaries, longer distances
};

constexpr uint64_t kUnknownSize = UINT64_MAX;

class Unpacker {
public:
    virtual ~Unpacker() = default;
    // Starts an entry whose packed bytes come from `src` (kept until the entry ends). With `solid`
    // the window and tables of the entry decoded before carry over; without it all state resets.
    // `unpSize` is the exact count to produce, or kUnknownSize. 0 or an ERAR_ code.
    virtual int Begin(Source* src, uint64_t unpSize, bool solid) = 0;
    // The next block of the entry's bytes, valid until the next call; `end` once everything is
    // out (then len is 0). 0 or an ERAR_ code: ERAR_BAD_DATA for a damaged stream, or the
    // Source's own code.
    virtual int Next(const uint8_t*& data, size_t& len, bool& end) = 0;
    // Lets go of the entry under way and its source, so that the decoder may wait unused for a
    // later archive; the next Begin must be a fresh (not solid) one. False when it is not worth
    // keeping.
    virtual bool Release() { return true; }
};

// A decoder for `algo` with a window of `dictSize` bytes; null with `error` set (ERAR_NO_MEMORY,
// ERAR_UNKNOWN_FORMAT) when it cannot be made.
std::unique_ptr<Unpacker> MakeUnpacker(Algorithm algo, uint64_t dictSize, int& error);

// Each algorithm's own maker; null when the algorithm is not built in.
std::unique_ptr<Unpacker> MakeUnpack15(uint64_t dictSize);
std::unique_ptr<Unpacker> MakeUnpack20(uint64_t dictSize);
std::unique_ptr<Unpacker> MakeUnpack29(uint64_t dictSize);
std::unique_ptr<Unpacker> MakeUnpack50(uint64_t dictSize, bool v70);

} // namespace unrar
