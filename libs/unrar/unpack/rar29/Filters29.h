#pragma once
// The filters of a RAR 2.9 stream. The stream carries each filter as a program for a small
// virtual machine; the packer only ever wrote six programs, so we recognise those by their
// code and run them natively, with the registers the stream sets for each use.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace unrar::rar29 {

// The machine's memory: a filter's block is copied to its start, and no block may be larger.
constexpr uint32_t kVmMemory = 0x40000;

enum class FilterType : uint8_t { E8, E8E9, Itanium, Delta, Rgb, Audio };

// One use of a filter on a block of the output, waiting until the block is decoded.
struct PendingFilter {
    FilterType type = FilterType::E8;
    uint64_t start = 0;  // absolute position in the decoded stream
    uint32_t length = 0;
    uint32_t r[7] = {};  // the registers the program would start with
};

// The filters a stream has defined so far and the uses it has queued.
class FilterSet {
public:
    // Forgets every definition and queued use, as a new (non-solid) stream starts.
    void Reset();
    // Drops the queued uses only; definitions carry over into the next solid entry.
    void ClearPending() { pending_.clear(); }

    // Parses one filter record (its first byte and the bytes after it) from the stream, decoded
    // at absolute position `pos`. 0, ERAR_BAD_DATA for a malformed record, or
    // ERAR_UNKNOWN_FORMAT for a program that is not one of the standard filters.
    int Add(uint8_t first, const uint8_t *code, size_t size, uint64_t pos);

    std::vector<PendingFilter> &Pending() { return pending_; }

private:
    struct Definition {
        FilterType type;
        uint32_t lastLength = 0;
    };
    std::vector<Definition> defs_;
    std::vector<PendingFilter> pending_;
    size_t last_ = 0;
};

// Runs `f` on `mem` (kVmMemory * 2 bytes, the block at its start, `fileOffset` the block's
// position in the entry) and returns where the result lies in `mem`; its size is the block's.
uint8_t *RunFilter(const PendingFilter &f, uint8_t *mem, uint64_t fileOffset);

} // namespace unrar::rar29
