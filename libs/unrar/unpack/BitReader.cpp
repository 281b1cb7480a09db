#include "libs/unrar/unpack/BitReader.h"

namespace unrar {

namespace {
constexpr size_t kBufferSize = 256 * 1024;
}

BitReader::BitReader() : buf_(new uint8_t[kBufferSize]) {}

void BitReader::Reset(Source* src)
{
    src_ = src;
    at_ = end_ = 0;
    bits_ = 0;
    count_ = 0;
    base_ = padding_ = 0;
    done_ = src == nullptr;
    error_ = 0;
}

void BitReader::Fill()
{
    base_ += end_;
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
    if (count_ >= 56)
        return;
    if (end_ - at_ >= 8) {
        // A whole word at once while the buffer holds eight more bytes.
        uint64_t w;
        memcpy(&w, buf_.get() + at_, 8);
        bits_ |= __builtin_bswap64(w) >> count_;
        at_ += size_t(63 - count_) >> 3;
        count_ |= 56;
        return;
    }
    while (count_ <= 56) {
        if (at_ == end_ && !done_)
            Fill();
        uint64_t byte = 0;
        if (at_ < end_)
            byte = buf_[at_++];
        else
            ++padding_;
        bits_ |= byte << (56 - count_);
        count_ += 8;
    }
}

} // namespace unrar
