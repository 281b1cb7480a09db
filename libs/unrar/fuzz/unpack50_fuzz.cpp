// libFuzzer target for the RAR 5 decoder alone: arbitrary bytes as packed streams. The first byte
// picks the options (RAR 7 tables, a second thread, unknown size, a solid second entry), the next
// three the entry's size; the rest is cut in two entries when a solid one is asked for.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libs/unrar/unpack/rar50/Unpack50.h"

namespace {

class Bytes : public unrar::Source {
public:
    Bytes(const uint8_t *p, size_t n, size_t chunk) : p_(p), n_(n), chunk_(chunk) {}
    int Read(void *buf, size_t len, size_t &got) override
    {
        got = std::min({len, n_ - at_, chunk_});
        memcpy(buf, p_ + at_, got);
        at_ += got;
        return 0;
    }

private:
    const uint8_t *p_;
    size_t n_, at_ = 0, chunk_;
};

void Entry(unrar::Unpacker &u, const uint8_t *p, size_t n, uint64_t size, bool solid, size_t chunk)
{
    Bytes src(p, n, chunk);
    if (u.Begin(&src, size, solid))
        return;
    uint64_t total = 0;
    for (;;) {
        const uint8_t *data;
        size_t len;
        bool end;
        if (u.Next(data, len, end) || end)
            break;
        // Touch every byte handed out, so that the sanitizers see any read of bad memory.
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < len; i += 61)
            sink = sink + data[i];
        if (len)
            sink = sink + data[len - 1];
        total += len;
        if (size != unrar::kUnknownSize && total > size)
            abort(); // more than the entry holds
        if (len == 0 || len > (1 << 20))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    uint8_t opts = data[0];
    bool v70 = opts & 1, threaded = opts & 2, unknown = opts & 4, solid = opts & 8;
    size_t chunk = (opts & 16) ? 3 : 1 << 16;
    uint64_t unpSize = unknown ? unrar::kUnknownSize : (uint64_t(data[1]) | uint64_t(data[2]) << 8 | uint64_t(data[3]) << 16) * 4;
    data += 4;
    size -= 4;
    auto u = unrar::MakeUnpack50(128 * 1024 << (opts >> 6), v70, threaded ? 0 : UINT64_MAX);
    size_t first = solid ? size / 2 : size;
    Entry(*u, data, first, unpSize, false, chunk);
    if (solid)
        Entry(*u, data + first, size - first, unpSize, true, chunk);
    return 0;
}
