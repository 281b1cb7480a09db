#include "libs/unrar/unpack/BitReader.h"

namespace unrar {

namespace {
constexpr size_t kBufferSize = 256 * 1024;
}

// Not cleared: a reader made for every decoder should not pay for it.
BitReader::BitReader() : buf_(new uint8_t[kBufferSize]) {}

void BitReader::Reset(Source* src)
{
    src_ = src;
    at_ = end_ = 0;
    bits_ = 0;
    count_ = 0;
    fed_ = real_ = 0;
    done_ = src == nullptr;
    error_ = 0;
}

void BitReader::Fill()
{
    at_ = end_ = 0;
    while (!done_ && end_ < kBufferSize) {
        size_t got = 0;
        int r = src_->Read(buf_.get() + end_, kBufferSize - end_, got);
        if (r) {
            error_ = r;
            done_ = true;
        } else if (got == 0) {
            done_ = true;
        }
        end_ += got;
        if (end_ > 0)
            break; // enough to go on; do not wait for a full buffer
    }
}

void BitReader::Refill()
{
    if (end_ - at_ >= 8) {
        // Whole bytes at once while the buffer holds eight more.
        const uint8_t* p = buf_.get() + at_;
        uint64_t w = 0;
        for (int i = 0; i < 8; ++i)
            w = w << 8 | p[i];
        int take = (64 - count_) >> 3;
        bits_ |= w >> count_;
        count_ += take * 8;
        if (count_ < 64)
            bits_ &= ~(UINT64_MAX >> count_);
        at_ += size_t(take);
        fed_ += uint64_t(take);
        real_ += uint64_t(take);
        return;
    }
    while (count_ <= 56) {
        if (at_ == end_ && !done_)
            Fill();
        uint64_t byte = 0;
        if (at_ < end_) {
            byte = buf_[at_++];
            ++real_;
        }
        bits_ |= byte << (56 - count_);
        count_ += 8;
        ++fed_;
    }
}

} // namespace unrar
