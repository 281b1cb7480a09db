#pragma once
// The shared corpus as the decoder tests see it: every set its manifests list, and every entry of
// a set decoded in order by our own decoders, each solid chain through one decoder, checked
// against the checksums in the headers. Each decoder's tests pick the algorithms they cover.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libs/unrar/Archive.h"
#include "libs/unrar/unpack/Unpacker.h"
#include "tests/support/Corpus.h"

namespace unpacktest {

// The corpus folders and their sets, as every test reads them.
using testsupport::CorpusDirs;
using testsupport::CorpusSet;
using testsupport::ListSets;

// The algorithm of a compressed entry; false for stored entries and unknown versions.
bool AlgorithmOf(const unrar::Entry& e, unrar::Format format, unrar::Algorithm& algo);
// The dictionary the entry's header asks for, in bytes.
uint64_t DictionaryOf(const unrar::Entry& e, unrar::Format format);

// An entry's packed bytes, across its volumes.
class PackedSource : public unrar::Source {
public:
    PackedSource(unrar::Archive& arc, uint64_t index) : reader_(arc, index) {}
    int Read(void* buf, size_t len, size_t& got) override { return reader_.Read(buf, len, got); }

private:
    unrar::PieceReader reader_;
};

// Bytes in memory, handed out at most `chunk` at a time, as a volume boundary would.
class MemorySource : public unrar::Source {
public:
    explicit MemorySource(std::string bytes, size_t chunk = 4096) : bytes_(std::move(bytes)), chunk_(chunk) {}
    explicit MemorySource(const std::vector<uint8_t>& bytes, size_t chunk = 4096)
        : bytes_(bytes.begin(), bytes.end()), chunk_(chunk)
    {
    }
    int Read(void* buf, size_t len, size_t& got) override;

private:
    std::string bytes_;
    size_t chunk_, at_ = 0;
};

// Makes the decoder for an algorithm; the tests of one decoder may make theirs differently.
using Maker = std::function<std::unique_ptr<unrar::Unpacker>(unrar::Algorithm, uint64_t dictSize)>;
std::unique_ptr<unrar::Unpacker> DefaultMaker(unrar::Algorithm algo, uint64_t dictSize);

struct Decoded {
    int code = 0;      // 0, or the ERAR_ code decoding ended with
    uint64_t size = 0; // bytes handed out
    uint32_t crc = 0;
    uint8_t blake[32] = {};
    size_t largestBlock = 0;
};
// Runs `u` over one entry's packed bytes to its end; BLAKE2sp only when asked (it is slow).
Decoded DecodeEntry(unrar::Unpacker& u, unrar::Source& src, uint64_t unpSize, bool solid, bool blake = false);
// Whether what came out is what the header says: size and CRC32 or BLAKE2sp.
bool MatchesHeader(const Decoded& d, const unrar::Entry& e);

struct EntryOutcome {
    std::string name;
    unrar::Algorithm algo = unrar::Algorithm::V50;
    int code = 0;        // decoding's code; ERAR_BAD_DATA too when the checksum disagrees
    bool reached = true; // false: a solid entry after one we could not decode
};
struct SetOutcome {
    int walkError = 0; // what ended the header walk early (0: it reached the end)
    std::vector<EntryOutcome> entries;
};

// Decodes every unencrypted compressed entry of the set whose algorithm `want` accepts, in
// order; the entries of a solid chain go through one decoder.
SetOutcome DecodeSet(const std::string& firstVolume, const std::function<bool(unrar::Algorithm)>& want,
                     const Maker& make = DefaultMaker);

} // namespace unpacktest
