#pragma once
// The shared corpora as the decoder tests see them: the sets each manifest lists, every entry of
// a set walked with the library's own header reader, and an entry's packed bytes as a Source.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libs/unrar/Archive.h"
#include "libs/unrar/unpack/Unpacker.h"

namespace unrartest {

struct CorpusSet {
    std::string dir;    // the corpus folder
    std::string name;   // its first volume
    std::string expect; // the manifest's expectation: ok, must-fail, encrypted:..., header-encrypted
    std::string Path() const { return dir + "/" + name; }
};

// Every set of both corpora; empty when they are not beside the project.
std::vector<CorpusSet> CorpusSets();

// Calls `fn` for each entry of the set opened at `path`, in order; `fn` returns false to stop.
// Returns the code the walk ended with (ERAR_END_ARCHIVE at a clean end).
int ForEachEntry(const std::string &path, const std::function<bool(unrar::Archive &, uint64_t index)> &fn);

// An entry's packed bytes, read across its volumes; empty with `error` set on failure.
std::string PackedBytes(unrar::Archive &arc, uint64_t index, int &error);

// Bytes in memory, handed out a few at a time as a volume boundary would.
class MemorySource : public unrar::Source {
public:
    explicit MemorySource(std::string bytes, size_t chunk = 4096) : bytes_(std::move(bytes)), chunk_(chunk) {}
    int Read(void *buf, size_t len, size_t &got) override;

private:
    std::string bytes_;
    size_t chunk_, at_ = 0;
};

// What decoding one entry gave.
struct Unpacked {
    int code = 0;             // of Begin or the first failing Next
    uint64_t size = 0;        // bytes handed out
    uint32_t crc = 0;         // of those bytes
    size_t blocks = 0, largestBlock = 0;
    std::string bytes;        // kept only when asked for
};
Unpacked Unpack(unrar::Unpacker &u, unrar::Source &src, uint64_t size, bool solid, bool keepBytes = false);

} // namespace unrartest
