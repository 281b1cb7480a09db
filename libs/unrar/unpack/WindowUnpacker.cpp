#include "libs/unrar/unpack/WindowUnpacker.h"

#include <algorithm>
#include <cstring>

#include "libs/unrar/unrar.h"

namespace unrar {

namespace {
// Blocks of at most this much leave the window per call; the window is never smaller than four
// of them, so a block stays valid while the next one is decoded.
constexpr uint64_t kBlock = 256 * 1024;
constexpr uint64_t kMinWindow = 4 * kBlock;
} // namespace

int WindowUnpacker::CountingSource::Read(void* buf, size_t len, size_t& got)
{
    int r = src->Read(buf, len, got);
    taken += got;
    return r;
}

WindowUnpacker::WindowUnpacker(uint64_t dictSize)
{
    uint64_t size = kMinWindow;
    while (size < dictSize)
        size <<= 1;
    window_.assign(size, 0);
    mask_ = size - 1;
}

int WindowUnpacker::Begin(Source* src, uint64_t unpSize, bool solid)
{
    if (unpSize == kUnknownSize)
        return ERAR_BAD_DATA; // nothing in the stream says where it ends
    if (unpSize > (uint64_t(1) << 62))
        return ERAR_BAD_DATA; // no header of these formats can say so
    if (!solid || error_ || !started_) {
        // A fresh start sees an empty (zero) window, as the packer assumed.
        memset(window_.data(), 0, size_t(std::min<uint64_t>(pos_, window_.size())));
        pos_ = 0;
        ResetModel();
        started_ = true;
    }
    error_ = 0;
    counted_.src = src;
    counted_.taken = 0;
    in_.Reset(&counted_);
    out_ = pos_;
    end_ = pos_ + unpSize;
    ended_ = false;
    StartEntry();
    return 0;
}

int WindowUnpacker::Next(const uint8_t*& data, size_t& len, bool& end)
{
    data = nullptr;
    len = 0;
    end = false;
    if (error_)
        return error_;
    for (;;) {
        if (out_ < pos_) {
            uint64_t at = out_ & mask_;
            uint64_t n = std::min(pos_ - out_, uint64_t(window_.size()) - at);
            data = window_.data() + at;
            len = size_t(n);
            out_ += n;
            return 0;
        }
        if (pos_ == end_) {
            if (!ended_) {
                ended_ = true;
                EndEntry();
            }
            end = true;
            return 0;
        }
        int r = Decode(std::min(end_, pos_ + kBlock));
        if (in_.Error())
            r = in_.Error();
        if (r) {
            error_ = r;
            return r;
        }
    }
}

void WindowUnpacker::Copy(uint32_t dist, uint32_t len)
{
    len = uint32_t(std::min<uint64_t>(len, end_ - pos_));
    uint8_t* w = window_.data();
    uint64_t to = pos_ & mask_, from = (pos_ - dist) & mask_;
    pos_ += len;
    if (to + len <= window_.size() && from + len <= window_.size()) {
        // Byte by byte on purpose: a match may overlap the bytes it produces.
        for (uint32_t i = 0; i < len; ++i)
            w[to + i] = w[from + i];
        return;
    }
    for (uint32_t i = 0; i < len; ++i)
        w[(to + i) & mask_] = w[(from + i) & mask_];
}

bool WindowUnpacker::InputLeft(uint64_t bytes)
{
    in_.Peek(32); // takes in what the source has next, so that `taken` is up to date
    return counted_.taken >= in_.Position() / 8 + bytes;
}

} // namespace unrar
