#include "libs/unrar/unpack/ppmd/RangeDecoder.h"

namespace unrar::ppmd {

void RangeDecoder::Start(BitReader &in)
{
    in_ = &in;
    low_ = code_ = 0;
    range_ = 0xffffffff;
    for (int i = 0; i < 4; ++i)
        code_ = (code_ << 8) | in.Get(8);
}

bool RangeDecoder::Count(uint32_t total, uint32_t &count)
{
    range_ /= total;
    if (range_ == 0)
        return false;
    count = (code_ - low_) / range_;
    return true;
}

bool RangeDecoder::Take(uint32_t lo, uint32_t hi)
{
    low_ += range_ * lo;
    range_ *= hi - lo;
    return range_ != 0;
}

bool RangeDecoder::Bit(uint32_t size0, bool &second)
{
    range_ >>= kBinTotalBits;
    uint32_t count = (code_ - low_) / range_;
    if (count >= 1u << kBinTotalBits)
        return false;
    second = count >= size0;
    return second ? Take(size0, 1u << kBinTotalBits) : Take(0, size0);
}

// Never loops for ever: the range is not 0 here, so it passes the top value within four bytes.
void RangeDecoder::Normalize()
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

} // namespace unrar::ppmd
