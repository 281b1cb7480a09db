#pragma once
// What the PPMd tests and benchmark share: a stand-in for the RAR 2.9 decoder's PPM mode, and
// the pieces to check the model against libarchive's PPMd packer (7z streams).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libs/unrar/unpack/BitReader.h"
#include "libs/unrar/unpack/Unpacker.h"
#include "libs/unrar/unpack/ppmd/PpmdH.h"

namespace ppmdtest {

class BytesSource : public unrar::Source {
public:
    explicit BytesSource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    int Read(void* buf, size_t len, size_t& got) override
    {
        got = std::min(len, bytes_.size() - at_);
        memcpy(buf, bytes_.data() + at_, got);
        at_ += got;
        return 0;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

enum class End {
    Complete,  // the entry's size was reached (or the stream said the file ended)
    LeavesPpm, // a block header switches to LZ: beyond this stand-in
    Filter,    // a filter program inside PPM mode: beyond this stand-in
    Bad,       // the model or a command refused the data
};
const char* EndName(End e);

// The PPM mode of a RAR 2.9 stream, as far as a test needs it: block headers, the escape
// commands and a window for their matches (the whole output of the solid run so far).
class PpmMode {
public:
    End Run(unrar::BitReader& in, uint64_t size, std::vector<uint8_t>& out, bool solid);

    uint64_t packedBits = 0;     // the packed size, set before each Run
    uint64_t consumedBits = 0;   // how far the last Run read
    uint64_t dataEndBits = 0;    // how far it read before its last byte of data
    uint32_t memoryOverride = 0; // a model memory to use instead of the one the stream names

private:
    End Decode(unrar::BitReader& in, uint64_t size, std::vector<uint8_t>& out, bool solid);
    End Header(unrar::BitReader& in);
    static bool Copy(std::vector<uint8_t>& out, uint32_t distance, uint32_t len);

    unrar::PpmdH model_;
    int esc_ = 2;
};

// Word salad with runs of noise: long and varied enough to fill a model's memory many times.
std::string MakeText(size_t size);

struct Packed7z {
    std::vector<uint8_t> archive;
    size_t streamAt = 32; // a one-file 7z archive keeps its packed stream right after the signature
    int order = 0;
    uint32_t memory = 0;
};
// `text` as the only file of a 7z archive packed with PPMd, with the model's parameters; order 0
// when libarchive could not make it.
Packed7z Pack7z(const std::string& text);

} // namespace ppmdtest
