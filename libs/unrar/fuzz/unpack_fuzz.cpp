// libFuzzer target for one of our decoders, chosen at build time by UNPACK_FUZZ_ALGORITHM.
// Input: a byte of options, four bytes of unpacked size, then packed data. With option bit 0
// the data is split in two entries, the second solid, so that state carried between entries is
// exercised too. Every run must end with 0 or an error, never more bytes than asked for.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/unpack/Unpacker.h"

namespace {

class Memory : public unrar::Source {
public:
    Memory(const uint8_t *p, size_t n, size_t chunk) : p_(p), n_(n), chunk_(chunk) {}
    int Read(void *buf, size_t len, size_t &got) override
    {
        got = std::min({len, n_ - at_, chunk_});
        memcpy(buf, p_ + at_, got);
        at_ += got;
        return 0;
    }

private:
    const uint8_t *p_;
    size_t n_, chunk_, at_ = 0;
};

void Entry(unrar::Unpacker &u, const uint8_t *p, size_t n, uint64_t size, bool solid, size_t chunk)
{
    Memory src(p, n, chunk);
    if (u.Begin(&src, size, solid))
        return;
    uint64_t total = 0;
    for (;;) {
        const uint8_t *data;
        size_t len;
        bool end;
        if (u.Next(data, len, end) || end)
            break;
        total += len;
        if (total > size || (len && !data))
            abort();
        volatile uint8_t touch = data[0] ^ data[len - 1]; // the block must be readable
        (void)touch;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    uint8_t options = data[0];
    uint64_t unpSize = unrar::Le32(data + 1) % (4u << 20); // keep runs short
    data += 5;
    size -= 5;
    int error = 0;
    auto u = unrar::MakeUnpacker(unrar::Algorithm::UNPACK_FUZZ_ALGORITHM, 64 * 1024u << ((options >> 4) & 7), error);
    if (!u)
        abort();
    size_t chunk = 1 + ((options >> 1) & 7) * 97;
    if (options & 1) {
        size_t half = size / 2;
        Entry(*u, data, half, unpSize / 2, false, chunk);
        Entry(*u, data + half, size - half, unpSize - unpSize / 2, true, chunk);
    } else {
        Entry(*u, data, size, unpSize, false, chunk);
    }
    return 0;
}
