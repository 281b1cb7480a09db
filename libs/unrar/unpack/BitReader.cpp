#include "libs/unrar/unpack/BitReader.h"

#include <cstring>

namespace unrar {

namespace {
constexpr size_t kBufferSize = 256 * 1024;
}

BitReader::BitReader() : buf_(kBufferSize) {}

void BitReader::Reset(Source *src)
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
    while (!done_ && end_ < buf_.size()) {
        size_t got = 0;
        int r = src_->Read(buf_.data() + end_, buf_.size() - end_, got);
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
    if (end_ - at_ >= 8 && count_ <= 56) {
        // Whole bytes at once while the buffer has them; the bits below count_ are zero.
        uint64_t v;
        memcpy(&v, buf_.data() + at_, 8);
        v = __builtin_bswap64(v);
        int take = (64 - count_) >> 3;
        int kept = count_ + take * 8;
        uint64_t fresh = v >> count_;
        if (kept < 64)
            fresh &= ~uint64_t(0) << (64 - kept);
        bits_ |= fresh;
        count_ = kept;
        at_ += size_t(take);
        real_ += uint64_t(take);
        fed_ += uint64_t(take);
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
