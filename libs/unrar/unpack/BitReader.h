#pragma once
// Most-significant-bit-first reading of a packed stream, as every RAR algorithm stores it.
// Past the end of the data it yields zero bits and remembers that it did, so that a decoder
// fed a truncated stream ends with an error instead of reading garbage forever.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "libs/unrar/unpack/Unpacker.h"

namespace unrar {

class BitReader {
public:
    BitReader();
    // Starts over on a new stream; nothing of the previous one is kept.
    void Reset(Source* src);

    // The next n bits (1..32) without consuming them.
    uint32_t Peek(int n)
    {
        if (count_ < n)
            Refill();
        return uint32_t(bits_ >> (64 - n));
    }
    void Skip(int n)
    {
        if (count_ < n)
            Refill();
        bits_ <<= n;
        count_ -= n;
    }
    uint32_t Get(int n)
    {
        uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    uint32_t Bit() { return Get(1); }
    // Skips to the next byte boundary of the stream.
    void AlignByte() { Skip(int(Position() & 7) ? 8 - int(Position() & 7) : 0); }

    // Bits consumed since Reset.
    uint64_t Position() const { return fed_ * 8 - uint64_t(count_); }
    // Whether more bits were consumed than the stream holds.
    bool Overrun() const { return Position() > real_ * 8; }
    // Whether every byte of the stream has been taken in (some may still wait in the buffer).
    bool SourceDone() const { return done_ && at_ == end_; }
    // The Source's error code, if reading failed.
    int Error() const { return error_; }

private:
    void Refill();
    void Fill();

    Source* src_ = nullptr;
    std::unique_ptr<uint8_t[]> buf_; // only the bytes between at_ and end_ were read in
    size_t at_ = 0, end_ = 0;
    uint64_t bits_ = 0; // left-aligned
    int count_ = 0;
    uint64_t fed_ = 0;  // bytes moved into bits_, zero padding included
    uint64_t real_ = 0; // bytes the stream really held, of those fed
    bool done_ = false;
    int error_ = 0;
};

} // namespace unrar
