#include "libs/unrar/unpack/rar50/Window50.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace unrar::rar50 {

Window::Window(uint64_t dictSize) : dict_(dictSize) {}

Window::~Window() { std::free(buf_); }

void Window::Reset()
{
    at_ = 0;
    pos_ = 0;
}

bool Window::Room(uint64_t keep, size_t n, bool& noMemory)
{
    noMemory = false;
    if (cap_ < dict_ && pos_ + n >= cap_) {
        // Not wrapped yet, so the bytes lie in order from index 0 and a larger buffer keeps them.
        // Never filled to the last byte while it may still grow: the index would wrap to 0.
        uint64_t want = std::max<uint64_t>(uint64_t(cap_) * 2, pos_ + n + 1);
        size_t size = size_t(std::min(want, dict_));
        auto* grown = static_cast<uint8_t*>(std::realloc(buf_, size));
        if (!grown) {
            noMemory = true;
            return false;
        }
        buf_ = grown;
        cap_ = size;
    }
    return pos_ + n - keep <= cap_;
}

void Window::PutLiterals(const uint8_t* p, size_t n)
{
    if (n <= 16 && at_ + n < cap_) {
        // Most runs are a few bytes: no call for them.
        uint8_t* d = buf_ + at_;
        for (size_t i = 0; i < n; ++i)
            d[i] = p[i];
        at_ += n;
        pos_ += n;
        return;
    }
    size_t first = std::min(n, cap_ - at_);
    memcpy(buf_ + at_, p, first);
    memcpy(buf_, p + first, n - first);
    at_ += n;
    if (at_ >= cap_)
        at_ -= cap_;
    pos_ += n;
}

void Window::Copy(uint64_t dist, size_t n)
{
    size_t from = at_ >= dist ? at_ - size_t(dist) : at_ + cap_ - size_t(dist);
    if (from + n <= cap_ && at_ + n <= cap_) {
        uint8_t* d = buf_ + at_;
        const uint8_t* s = buf_ + from;
        if (dist >= 8 && (from < at_ || from >= at_ + n)) {
            // Each 8-byte step reads only bytes written before it (or, wrapped, bytes ahead of
            // the target that it does not reach).
            size_t i = 0;
            for (; i + 8 <= n; i += 8)
                memcpy(d + i, s + i, 8);
            if (n - i >= 4) {
                memcpy(d + i, s + i, 4);
                i += 4;
            }
            for (; i < n; ++i)
                d[i] = s[i];
        } else if (dist >= n) {
            // Wrapped, the distance near the window's size: the source lies just ahead.
            memmove(d, s, n);
        } else if (dist >= 8) {
            // Overlapping, but each 8-byte step reads only bytes already written.
            size_t i = 0;
            for (; i + 8 <= n; i += 8)
                memcpy(d + i, s + i, 8);
            for (; i < n; ++i)
                d[i] = s[i];
        } else {
            for (size_t i = 0; i < n; ++i)
                d[i] = s[i];
        }
        at_ += n;
        if (at_ == cap_)
            at_ = 0;
    } else {
        for (size_t i = 0; i < n; ++i) {
            buf_[at_] = buf_[from];
            if (++at_ == cap_)
                at_ = 0;
            if (++from == cap_)
                from = 0;
        }
    }
    pos_ += n;
}

const uint8_t* Window::View(uint64_t from, size_t& n) const
{
    size_t i = Index(from);
    n = std::min(n, cap_ - i);
    return buf_ + i;
}

void Window::Read(uint64_t from, uint8_t* dst, size_t n) const
{
    while (n) {
        size_t piece = n;
        const uint8_t* p = View(from, piece);
        memcpy(dst, p, piece);
        dst += piece;
        from += piece;
        n -= piece;
    }
}

} // namespace unrar::rar50
