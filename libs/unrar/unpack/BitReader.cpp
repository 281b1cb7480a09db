#include "libs/unrar/unpack/BitReader.h"

#include <algorithm>
#include <new>

#include "libs/unrar/unrar.h"

namespace unrar {

namespace {
// The buffer starts small, since most entries of small archives fit in it, and grows each time
// the source fills it completely, up to the size that large entries read in.
constexpr size_t kFirstBuffer = 16 * 1024;
constexpr size_t kMaxBuffer = 256 * 1024;
} // namespace

BitReader::BitReader() = default;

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
    if (end_ == cap_ && cap_ < kMaxBuffer) {
        // Every byte of the buffer was used: nothing in it is kept.
        size_t size = cap_ ? std::min(cap_ * 4, kMaxBuffer) : kFirstBuffer;
        uint8_t* grown = new (std::nothrow) uint8_t[size];
        if (grown) {
            buf_.reset(grown);
            cap_ = size;
        } else if (!buf_) {
            // May run on the decoder's own thread, where nothing would catch an exception.
            error_ = ERAR_NO_MEMORY;
            done_ = true;
        }
    }
    at_ = end_ = 0;
    while (!done_ && end_ < cap_) {
        size_t got = 0;
        int r = src_->Read(buf_.get() + end_, cap_ - end_, got);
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
