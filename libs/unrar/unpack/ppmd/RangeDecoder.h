#pragma once
// The carry-less range decoder RAR pairs with its PPMd model: 32-bit low, code and range, a byte
// shifted in whenever the top byte of the interval is settled or the range falls under the
// bottom value, in which case the range is cut back to the next multiple of that bottom value.
// Defined here so that the model's calls on RAR's own path are inlined.

#include <cstdint>

#include "libs/unrar/unpack/BitReader.h"
#include "libs/unrar/unpack/ppmd/Coder.h"

namespace unrar::ppmd {

class RangeDecoder {
public:
    // Takes the first four bytes; `in` stays the source until the next Start or Use.
    void Start(BitReader& in)
    {
        in_ = &in;
        low_ = code_ = 0;
        range_ = 0xffffffff;
        for (int i = 0; i < 4; ++i)
            code_ = (code_ << 8) | in.Get(8);
    }
    // The packed stream goes on in `in` (the caller's reader may be a new object).
    void Use(BitReader& in) { in_ = &in; }
    // Whether the reader went past the end of the packed data.
    bool Overrun() const { return in_->Overrun(); }

    // Where the code lies is never divided out: Below compares with `hi` times the scaled range
    // (hi <= total, so that it fits).
    bool Scale(uint32_t total)
    {
        range_ /= total;
        return range_ != 0;
    }
    bool Below(uint32_t hi) const { return code_ - low_ < hi * range_; }
    bool Take(uint32_t lo, uint32_t hi)
    {
        low_ += range_ * lo;
        range_ *= hi - lo;
        return range_ != 0;
    }
    bool Bit(uint32_t size0, bool& second)
    {
        range_ >>= kBinTotalBits;
        if (!Below(1u << kBinTotalBits))
            return false; // also when the range is 0
        second = !Below(size0);
        return second ? Take(size0, 1u << kBinTotalBits) : Take(0, size0);
    }
    // Never loops for ever: the range is not 0 here, so it passes the top value within four bytes.
    void Normalize()
    {
        for (;;) {
            if ((low_ ^ (low_ + range_)) >= kTop) {
                if (range_ >= kBottom)
                    break;
                range_ = (0 - low_) & (kBottom - 1);
            }
            code_ = (code_ << 8) | in_->Get(8);
            range_ <<= 8;
            low_ <<= 8;
        }
    }

private:
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = 1u << 15;
    BitReader* in_ = nullptr;
    uint32_t low_ = 0, code_ = 0, range_ = 0;
};

} // namespace unrar::ppmd
