#pragma once
// The carry-less range decoder RAR pairs with its PPMd model: 32-bit low, code and range, a byte
// shifted in whenever the top byte of the interval is settled or the range falls under the
// bottom value, in which case the range is cut back to the next multiple of that bottom value.

#include <cstdint>

#include "libs/unrar/unpack/BitReader.h"

namespace unrar::ppmd {

class RangeDecoder {
public:
    void Start(BitReader &in)
    {
        low_ = code_ = 0;
        range_ = 0xffffffff;
        for (int i = 0; i < 4; ++i)
            code_ = (code_ << 8) | in.Get(8);
    }
    // Where the code lies in a total of `total` (which must be positive); false when the range has
    // no room left for that total, which no valid stream leads to.
    bool Count(uint32_t total, uint32_t &count)
    {
        range_ /= total;
        if (range_ == 0)
            return false;
        count = (code_ - low_) / range_;
        return true;
    }
    // The same for a total of 1 << bits.
    uint32_t CountShift(int bits)
    {
        range_ >>= bits;
        return (code_ - low_) / range_;
    }
    // Narrows the interval to [lo, hi) of the total last counted in; false for an empty interval.
    bool Take(uint32_t lo, uint32_t hi)
    {
        low_ += range_ * lo;
        range_ *= hi - lo;
        return range_ != 0;
    }
    // Never loops for ever: the range is not 0 here, so it passes the top value within four bytes.
    void Normalize(BitReader &in)
    {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kTop) {
                if (range_ >= kBottom)
                    break;
                range_ = (0 - low_) & (kBottom - 1);
            }
            code_ = (code_ << 8) | in.Get(8);
            range_ <<= 8;
            low_ <<= 8;
        }
    }

private:
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = 1u << 15;
    uint32_t low_ = 0, code_ = 0, range_ = 0;
};

} // namespace unrar::ppmd
