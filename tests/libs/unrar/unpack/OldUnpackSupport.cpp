/*
 * Gathers input for the old decoders' tests and records what a decoder makes of it. ForEachEntry
 * lends its open archive to a callback, where PackedBytes can copy an entry's packed data into a
 * string that outlives the archive; Unpack runs a decoder over a source.
 */
#include "tests/libs/unrar/unpack/OldUnpackSupport.h"

#include <algorithm>
#include <cstring>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/unrar.h"

namespace unpacktest {

std::vector<CorpusSet> AllSets()
{
    std::vector<CorpusSet> sets;
    for (const std::string& dir : CorpusDirs())
        for (CorpusSet& s : ListSets(dir))
            sets.push_back(std::move(s));
    return sets;
}

// Returns 0 only when the callback stops the walk; otherwise the code that ended it, which is
// ERAR_END_ARCHIVE after the last entry.
int ForEachEntry(const std::string& path, const std::function<bool(unrar::Archive&, uint64_t)>& fn)
{
    unrar::Archive arc;
    if (int r = arc.Open(path))
        return r;
    for (uint64_t i = 0;; ++i) {
        if (int r = arc.Fetch(i))
            return r;
        if (!fn(arc, i))
            return 0;
        arc.Drop(i);
    }
}

std::string PackedBytes(unrar::Archive& arc, uint64_t index, int& error)
{
    PackedSource src(arc, index);
    std::string out;
    char buf[65536];
    for (;;) {
        size_t got = 0;
        error = src.Read(buf, sizeof buf, got);
        // An empty entry gives an empty string too, so only error tells the two apart.
        if (error)
            return {};
        if (got == 0)
            return out;
        out.append(buf, got);
    }
}

Unpacked Unpack(unrar::Unpacker& u, unrar::Source& src, uint64_t size, bool solid, bool keepBytes)
{
    Unpacked r;
    r.code = u.Begin(&src, size, solid);
    while (r.code == 0) {
        const uint8_t* data = nullptr;
        size_t len = 0;
        bool end = false;
        r.code = u.Next(data, len, end);
        if (r.code || end)
            break;
        r.crc = unrar::Crc32(r.crc, data, len);
        r.size += len;
        ++r.blocks;
        r.largestBlock = std::max(r.largestBlock, len);
        if (keepBytes)
            r.bytes.append(reinterpret_cast<const char*>(data), len);
    }
    return r;
}

} // namespace unpacktest
