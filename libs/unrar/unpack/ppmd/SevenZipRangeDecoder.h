#pragma once
// The range decoder of 7z's PPMd streams: no low end, input taken in as soon as the range falls
// under 2^24, and binary choices that keep the rest of the range for the second choice. No
// archive this library reads uses it. It is here because the model is the same: RAR's own PPM
// entries are short, and streams from another packer of the model (libarchive's 7z writer) are
// what check its fresh starts, and measure it, on texts far longer than its memory.

#include <cstddef>
#include <cstdint>

#include "libs/unrar/unpack/ppmd/Coder.h"

namespace unrar::ppmd {

class SevenZipRangeDecoder {
public:
    // Takes the first five bytes of the `size` at `data`, which stay the input; false when they
    // cannot begin a stream.
    bool Start(const uint8_t* data, size_t size)
    {
        p_ = data;
        end_ = data + size;
        overrun_ = false;
        code_ = 0;
        range_ = 0xffffffff;
        if (Next() != 0)
            return false;
        for (int i = 0; i < 4; ++i)
            code_ = (code_ << 8) | Next();
        return code_ != 0xffffffff && !overrun_;
    }
    bool Overrun() const { return overrun_; }

    bool Scale(uint32_t total)
    {
        range_ /= total;
        return range_ != 0;
    }
    bool Below(uint32_t hi) const { return code_ < hi * range_; }
    bool Take(uint32_t lo, uint32_t hi)
    {
        code_ -= lo * range_;
        range_ *= hi - lo;
        return range_ != 0;
    }
    bool Bit(uint32_t size0, bool& second)
    {
        const uint32_t bound = (range_ >> kBinTotalBits) * size0;
        second = code_ >= bound;
        if (second) {
            code_ -= bound;
            range_ -= bound;
        } else {
            range_ = bound;
        }
        return range_ != 0;
    }
    // Two bytes at most, as the packer emits: a valid stream's range is at least 2^8 here.
    void Normalize()
    {
        for (int i = 0; i < 2 && range_ < (1u << 24); ++i) {
            code_ = (code_ << 8) | Next();
            range_ <<= 8;
        }
    }

private:
    uint32_t Next()
    {
        if (p_ == end_) {
            overrun_ = true;
            return 0;
        }
        return *p_++;
    }

    const uint8_t *p_ = nullptr, *end_ = nullptr;
    uint32_t code_ = 0, range_ = 0;
    bool overrun_ = false;
};

} // namespace unrar::ppmd
