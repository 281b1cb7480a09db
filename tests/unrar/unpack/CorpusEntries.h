#pragma once
// The compressed entries of the reference corpora, walked in archive order with a Source over
// each entry's packed bytes, for the tests of the decoders.

#include <functional>
#include <string>
#include <vector>

#include "libs/unrar/Archive.h"
#include "libs/unrar/unpack/Unpacker.h"

namespace unrartest {

// The corpus folders that are present (rar, rar-more), each holding a MANIFEST.md.
std::vector<std::string> CorpusDirs();

// First-volume paths of the sets whose manifest row has `expect` ("ok", "must-fail", ...) and
// whose format column contains one of `formats` (any, when empty), e.g. "unpack 2.9".
std::vector<std::string> CorpusSets(const std::string &dir, const std::string &expect,
                                    const std::vector<std::string> &formats = {});

// Packed bytes of one entry, read across its volumes.
class EntrySource : public unrar::Source {
public:
    EntrySource(unrar::Archive &arc, uint64_t index) : reader_(arc, index) {}
    int Read(void *buf, size_t len, size_t &got) override { return reader_.Read(buf, len, got); }

private:
    unrar::PieceReader reader_;
};

// Calls `fn` for every entry of the set at `firstVolume`, in order; 0 when the walk reached the
// end, otherwise the walk's ERAR_ code.
int ForEachEntry(const std::string &firstVolume,
                 const std::function<void(unrar::Archive &, uint64_t index, const unrar::Entry &)> &fn);

// The dictionary size a RAR 4 file header gives (flags bits 5-7).
uint64_t Rar4Dictionary(const unrar::Entry &e);

} // namespace unrartest
