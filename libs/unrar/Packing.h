#pragma once
// The one rule for "can we decode this": what an entry's or a comment's header says about its
// packing, turned into a decoder algorithm and the window it needs, or a clear refusal.

#include <cstdint>
#include <string>

#include "libs/unrar/Archive.h"
#include "libs/unrar/unpack/Unpacker.h"

namespace unrar {

// The packing fields of a header, whichever format it comes from.
struct Packing {
    Format format = Format::Rar4;
    uint32_t unpVer = 0;
    uint32_t method = 0x30; // 0x30 stored ... 0x35
    uint32_t rar4Flags = 0; // RAR 4: the dictionary bits
    uint64_t compInfo = 0;  // RAR 5: the compression information
    bool stored() const { return (method & 0x0f) == 0; }
};

Packing PackingOf(Format format, const Entry& e);

struct Plan {
    Algorithm algo = Algorithm::V29;
    uint64_t dictSize = 0;
};

// For compressed data: 0 with the algorithm and window, or ERAR_UNKNOWN_FORMAT for a version,
// method or dictionary this library does not decode.
int PlanDecoding(const Packing& p, Plan& plan);

// The largest window the library allocates: 4 GiB, or the memory the machine has free when that
// is less.
uint64_t DictionaryLimit();
// Whether a window of `size` bytes is within that limit; `limit` is set when it is not.
bool DictionaryAllowed(uint64_t size, uint64_t& limit);

// Whether our own decoder for `algo` is built in.
bool HaveDecoder(Algorithm algo);

// "64 KiB", "4 GiB", "1.5 GiB": a size as people read it.
std::string SizeText(uint64_t bytes);

} // namespace unrar
