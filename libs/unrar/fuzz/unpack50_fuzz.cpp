// libFuzzer target for the RAR 5 decoder alone: arbitrary bytes as packed streams. The first byte
// picks the options (RAR 7 tables, a second thread, unknown size, a solid second entry), the next
// three the entry's size; the rest is cut in two entries when a solid one is asked for.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libs/unrar/fuzz/FuzzEntry.h"
#include "libs/unrar/unpack/rar50/Unpack50.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint8_t opts = data[0];
    bool v70 = opts & 1, threaded = opts & 2, unknown = opts & 4, solid = opts & 8;
    size_t chunk = (opts & 16) ? 3 : 1 << 16;
    uint64_t unpSize =
        unknown ? unrar::kUnknownSize : (uint64_t(data[1]) | uint64_t(data[2]) << 8 | uint64_t(data[3]) << 16) * 4;
    data += 4;
    size -= 4;
    auto u = unrar::MakeUnpack50(128 * 1024 << (opts >> 6), v70, threaded ? 0 : UINT64_MAX);
    size_t first = solid ? size / 2 : size;
    fuzzentry::Decode(*u, data, first, unpSize, false, chunk);
    if (solid)
        fuzzentry::Decode(*u, data + first, size - first, unpSize, true, chunk);
    return 0;
}
