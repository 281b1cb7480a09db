#pragma once
// What the tests of the RAR 1.5 and 2.0 decoders add to the shared corpus helpers: every set of
// both corpora at once, an entry's packed bytes in memory, and a decoding that keeps its bytes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/libs/unrar/unpack/CorpusEntries.h"

namespace unpacktest {

// The sets of every corpus folder present.
std::vector<CorpusSet> AllSets();

// Calls `fn` for each entry of the set opened at `path`, in order; `fn` returns false to stop.
// Returns the code the walk ended with (ERAR_END_ARCHIVE at a clean end).
int ForEachEntry(const std::string& path, const std::function<bool(unrar::Archive&, uint64_t index)>& fn);

// An entry's packed bytes, read across its volumes; empty with `error` set on failure.
std::string PackedBytes(unrar::Archive& arc, uint64_t index, int& error);

// What decoding one entry gave.
struct Unpacked {
    int code = 0;      // of Begin or the first failing Next
    uint64_t size = 0; // bytes handed out
    uint32_t crc = 0;  // of those bytes
    size_t blocks = 0, largestBlock = 0;
    std::string bytes; // kept only when asked for
};
Unpacked Unpack(unrar::Unpacker& u, unrar::Source& src, uint64_t size, bool solid, bool keepBytes = false);

} // namespace unpacktest
