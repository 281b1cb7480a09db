#pragma once
// What each decoder's fuzz target does with one entry: its packed bytes from memory, `chunk` at a
// time, decoded to the end. Every block handed out is read (so that the sanitizers see a bad
// pointer), and more bytes than the entry holds is a fault.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libs/unrar/unpack/Unpacker.h"

namespace fuzzentry {

class Memory : public unrar::Source {
public:
    Memory(const uint8_t* p, size_t n, size_t chunk) : p_(p), n_(n), chunk_(chunk) {}
    int Read(void* buf, size_t len, size_t& got) override
    {
        got = std::min({len, n_ - at_, chunk_});
        if (got)
            memcpy(buf, p_ + at_, got);
        at_ += got;
        return 0;
    }

private:
    const uint8_t* p_;
    size_t n_, chunk_, at_ = 0;
};

inline void Decode(unrar::Unpacker& u, const uint8_t* p, size_t n, uint64_t size, bool solid, size_t chunk)
{
    Memory src(p, n, chunk);
    if (u.Begin(&src, size, solid))
        return;
    uint64_t total = 0;
    for (;;) {
        const uint8_t* data;
        size_t len;
        bool end;
        if (u.Next(data, len, end) || end)
            break;
        total += len;
        if ((size != unrar::kUnknownSize && total > size) || (len && !data))
            abort();
        volatile uint8_t touch = 0;
        for (size_t i = 0; i < len; i += 61)
            touch = touch + data[i];
        if (len)
            touch = touch + data[len - 1];
    }
}

} // namespace fuzzentry
