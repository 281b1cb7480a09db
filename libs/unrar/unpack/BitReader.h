#pragma once
// Most-significant-bit-first reading of a packed stream, as every RAR algorithm stores it.
// Past the end of the data it yields zero bits and remembers that it did, so that a decoder
// fed a truncated stream ends with an error instead of reading garbage forever.

#include <cstddef>
#include <cstdint>
#include <cstring>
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
        Drop(n);
    }
    // Consumes n bits (0..32) of those a Peek of at least n has just shown.
    void Drop(int n)
    {
        bits_ <<= n;
        count_ -= n;
    }
    uint32_t Get(int n)
    {
        uint32_t v = Peek(n);
        Drop(n);
        return v;
    }
    uint32_t Bit() { return Get(1); }
    // Skips to the next byte boundary of the stream.
    void AlignByte() { Skip(int(Position() & 7) ? 8 - int(Position() & 7) : 0); }

    // Bits consumed since Reset.
    uint64_t Position() const { return (base_ + at_ + padding_) * 8 - uint64_t(count_); }
    // Whether more bits were consumed than the stream holds.
    bool Overrun() const { return padding_ * 8 > uint64_t(count_); }
    // Whether every byte of the stream has been taken in (some may still wait in the buffer).
    bool SourceDone() const { return done_ && at_ == end_; }
    // The Source's error code, if reading failed.
    int Error() const { return error_; }

    // Tops the bits up to at least 56. Out of line: the inline paths above only come here when
    // they run short.
    void Refill();

private:
    friend class BitCursor;
    void Fill();

    Source* src_ = nullptr;
    // Not zeroed: only the bytes a source delivers are ever read. Kept from one stream to the
    // next, at the size the largest one needed.
    std::unique_ptr<uint8_t[]> buf_;
    size_t cap_ = 0;
    size_t at_ = 0, end_ = 0;
    // Left-aligned; the bits below the count are the stream's next bits or zeros, never others,
    // so that a refill may OR whole words over them.
    uint64_t bits_ = 0;
    int count_ = 0;
    uint64_t base_ = 0;    // stream bytes before buf_[0]
    uint64_t padding_ = 0; // zero bytes fed past the end of the stream
    bool done_ = false;
    int error_ = 0;
};

// The reader's state copied into locals for a decoder's inner loop, so that the compiler can keep
// it in registers even though the loop stores bytes through pointers. The reader is behind until
// Store(); between Load() and Store() only the cursor reads.
class BitCursor {
public:
    explicit BitCursor(BitReader& r) : r_(r) { Load(); }
    void Load()
    {
        buf_ = r_.buf_.get();
        at_ = r_.at_;
        end_ = r_.end_;
        bits_ = r_.bits_;
        count_ = r_.count_;
        base_ = r_.base_ + r_.padding_;
    }
    void Store()
    {
        r_.at_ = at_;
        r_.bits_ = bits_;
        r_.count_ = count_;
    }

    uint32_t Peek(int n)
    {
        if (count_ < n)
            Refill();
        return uint32_t(bits_ >> (64 - n));
    }
    void Drop(int n)
    {
        bits_ <<= n;
        count_ -= n;
    }
    uint32_t Get(int n)
    {
        uint32_t v = Peek(n);
        Drop(n);
        return v;
    }
    uint64_t Position() const { return (base_ + at_) * 8 - uint64_t(count_); }

private:
    void Refill()
    {
        if (end_ - at_ >= 8) {
            uint64_t w;
            memcpy(&w, buf_ + at_, 8);
            bits_ |= __builtin_bswap64(w) >> count_;
            at_ += size_t(63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        Store();
        r_.Refill();
        Load();
    }

    BitReader& r_;
    const uint8_t* buf_;
    size_t at_, end_;
    uint64_t bits_;
    int count_;
    uint64_t base_;
};

} // namespace unrar
