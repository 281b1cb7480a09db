// libFuzzer target for one of our decoders, chosen at build time by UNPACK_FUZZ_ALGORITHM.
// Input: a byte of options, four bytes of unpacked size, then packed data. With option bit 0
// the data is split in two entries, the second solid, so that state carried between entries is
// exercised too. Every run must end with 0 or an error, never more bytes than asked for.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/fuzz/FuzzEntry.h"
#include "libs/unrar/unpack/Unpacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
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
        fuzzentry::Decode(*u, data, half, unpSize / 2, false, chunk);
        fuzzentry::Decode(*u, data + half, size - half, unpSize - unpSize / 2, true, chunk);
    } else {
        fuzzentry::Decode(*u, data, size, unpSize, false, chunk);
    }
    return 0;
}
