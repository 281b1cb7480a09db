// libFuzzer target for the RAR 2.9 decoder alone: the first byte picks the entry's size and
// whether the rest is one entry or two, the second solid on the first; the rest is packed data.

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

#include "libs/unrar/unpack/Unpacker.h"

namespace {

class Bytes : public unrar::Source {
public:
    Bytes(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    int Read(void* buf, size_t len, size_t& got) override
    {
        // Small reads, as volume boundaries give them.
        got = std::min({len, n_ - at_, size_t(4096)});
        if (got)
            memcpy(buf, p_ + at_, got);
        at_ += got;
        return 0;
    }

private:
    const uint8_t* p_;
    size_t n_, at_ = 0;
};

void Run(unrar::Unpacker& u, const uint8_t* p, size_t n, uint64_t size, bool solid)
{
    Bytes src(p, n);
    if (u.Begin(&src, size, solid))
        return;
    uint64_t total = 0;
    for (bool end = false; !end;) {
        const uint8_t* data = nullptr;
        size_t len = 0;
        if (u.Next(data, len, end))
            return;
        if (len && !data)
            abort();
        if (len) {
            volatile uint8_t ends = data[0] ^ data[len - 1]; // the sanitizer checks both ends
            (void)ends;
            total += len;
        }
        if (size != unrar::kUnknownSize && total > size)
            abort(); // more bytes than the entry holds
    }
    if (size != unrar::kUnknownSize && total != size)
        abort(); // a clean end must deliver the whole entry
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // A fresh decoder each time, so that every finding replays on its own.
    std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(64 * 1024);
    uint8_t mode = data[0];
    static const uint64_t kSizes[] = {unrar::kUnknownSize, 0, 1, 100, 4096, 65536, 1u << 20, 3u << 20};
    uint64_t unpSize = kSizes[mode & 7];
    ++data;
    --size;
    if (mode & 8) {
        size_t half = size / 2;
        Run(*u, data, half, unpSize, false);
        Run(*u, data + half, size - half, unpSize, true);
    } else {
        Run(*u, data, size, unpSize, false);
    }
    return 0;
}
