#pragma once
// What the RAR 5 symbol decoder hands to the window: literals, matches with their distances
// already resolved, and filter records, for one stretch of an entry. Keeping the two halves apart
// lets the bit-level work run on another core than the copying into the window.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace unrar::rar50 {

// Limits of the format.
constexpr uint32_t kMaxFilterLength = 0x400000; // a filter covers at most 4 MiB
constexpr uint32_t kMaxMatchLength = 4100;      // longest length slot plus the distance bonus
constexpr uint32_t kMaxLiteralRun = 4096;       // our own cut, so that every token is short
constexpr uint32_t kMaxTokenBytes = kMaxMatchLength > kMaxLiteralRun ? kMaxMatchLength : kMaxLiteralRun;

enum class FilterType : uint8_t { Delta = 0, E8 = 1, E8E9 = 2, Arm = 3 };

struct Filter {
    uint64_t start = 0;  // stream position, in the coordinates of the window
    uint32_t length = 0; // 1 .. kMaxFilterLength
    FilterType type = FilterType::Delta;
    uint8_t channels = 0; // delta only: 1 .. 32
};

// Token words carry their kind in the low two bits.
enum TokenKind : uint32_t {
    kLiterals = 0, // count << 2; the bytes come next, in order, from `literals`
    kMatch = 1,    // length << 2, then one word of distance
    kFarMatch = 2, // length << 2, then the distance's low and high words
    kFilter = 3,   // index << 2 into `filters`
};

// A batch ends after at most this many symbols (fewer when its arrays are smaller), so that its
// arrays can be allocated once and filled without a check per token: a symbol adds at most three
// words and one literal.
constexpr size_t kMaxSymbolsPerBatch = 32768;

struct TokenBatch {
    // Allocated by Reserve, when the batch is first filled: a decoder that never runs the second
    // thread never pays for its batches, and one that decodes only small entries pays little.
    std::unique_ptr<uint32_t[]> words;
    size_t wordCount = 0;
    std::unique_ptr<uint8_t[]> literals;
    size_t literalCount = 0;
    size_t capacity = 0; // symbols the arrays have room for
    std::vector<Filter> filters;
    bool last = false; // the entry's stream ends after these tokens
    int error = 0;     // the stream failed after these tokens (an ERAR_ code)

    // Room for `symbols` (at most kMaxSymbolsPerBatch); only on an empty batch, whose arrays it
    // may replace. False when memory ran out and the batch has no arrays at all.
    bool Reserve(size_t symbols)
    {
        if (capacity >= symbols)
            return true;
        std::unique_ptr<uint32_t[]> w(new (std::nothrow) uint32_t[3 * symbols]);
        std::unique_ptr<uint8_t[]> l(new (std::nothrow) uint8_t[symbols]);
        if (w && l) {
            words = std::move(w);
            literals = std::move(l);
            capacity = symbols;
        }
        return capacity > 0;
    }
    void Clear()
    {
        wordCount = literalCount = 0;
        filters.clear();
        last = false;
        error = 0;
    }
};

} // namespace unrar::rar50
