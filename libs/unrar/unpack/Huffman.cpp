#include "libs/unrar/unpack/Huffman.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace unrar {

bool HuffmanTable::Build(const uint8_t* lengths, uint32_t count)
{
    // A table that failed to build decodes nothing, rather than half of the old and new codes.
    auto fail = [this] {
        count_ = 0;
        std::fill(std::begin(limit_), std::end(limit_), 0u);
        std::fill(std::begin(first_), std::end(first_), 0u);
        symbols_.clear();
        std::fill(std::begin(quick_), std::end(quick_), uint16_t(0));
        return false;
    };
    count_ = count;
    // Two halves of the symbols, each with counters of its own: runs of equal lengths are common,
    // and one set of counters would make each step wait on the one before.
    const uint32_t half = count / 2;
    uint32_t counts[2][kMaxLength + 1] = {};
    uint32_t seen = 0; // every length OR-ed: above kMaxLength when one is
    for (uint32_t i = 0; i < half; ++i) {
        seen |= lengths[i] | lengths[half + i];
        ++counts[0][lengths[i] & kMaxLength];
        ++counts[1][lengths[half + i] & kMaxLength];
    }
    if (count & 1) {
        seen |= lengths[count - 1];
        ++counts[1][lengths[count - 1] & kMaxLength];
    }
    if (seen > kMaxLength)
        return fail();
    uint32_t perLength[kMaxLength + 1];
    for (int l = 0; l <= kMaxLength; ++l)
        perLength[l] = counts[0][l] + counts[1][l];
    const uint32_t unused = perLength[0];
    perLength[0] = 0;

    uint32_t upper = 0;
    limit_[0] = 0;
    first_[0] = 0;
    for (int l = 1; l <= kMaxLength; ++l) {
        upper += perLength[l] << (16 - l);
        if (upper > 0x10000)
            return fail();
        limit_[l] = upper;
        first_[l] = first_[l - 1] + perLength[l - 1];
    }

    // Symbols in code order, the unused ones after all codes: no branch on whether a symbol is
    // used, and the two halves go in side by side.
    symbols_.resize(count);
    uint16_t* const symbols = symbols_.data();
    uint32_t next[2][kMaxLength + 1];
    next[0][0] = count - unused;
    for (int l = 1; l <= kMaxLength; ++l)
        next[0][l] = first_[l];
    for (int l = 0; l <= kMaxLength; ++l)
        next[1][l] = next[0][l] + counts[0][l];
    for (uint32_t i = 0; i < half; ++i) {
        symbols[next[0][lengths[i]]++] = uint16_t(i);
        symbols[next[1][lengths[half + i]]++] = uint16_t(half + i);
    }
    if (count & 1)
        symbols[next[1][lengths[count - 1]]++] = uint16_t(count - 1);

    // Each code of up to kQuickBits bits fills the run of entries that start with it, in stores
    // as wide as the run: the table is filled anew for every block.
    typedef uint16_t Lanes __attribute__((vector_size(16)));
    uint16_t* q = quick_;
    for (int l = 1; l <= kQuickBits; ++l) {
        const uint32_t n = perLength[l], span = 1u << (kQuickBits - l);
        const uint16_t* sym = symbols + first_[l];
        const uint32_t tag = uint32_t(l) << 12;
        if (span == 1) {
            for (uint32_t k = 0; k < n; ++k)
                q[k] = uint16_t(tag | sym[k]);
        } else if (span == 2) {
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t v = (tag | sym[k]) * 0x00010001u;
                memcpy(q + 2 * k, &v, 4);
            }
        } else if (span == 4) {
            for (uint32_t k = 0; k < n; ++k) {
                const uint64_t v = uint64_t(tag | sym[k]) * 0x0001000100010001ull;
                memcpy(q + 4 * k, &v, 8);
            }
        } else {
            for (uint32_t k = 0; k < n; ++k) {
                const Lanes v = Lanes{} + uint16_t(tag | sym[k]);
                uint16_t* run = q + size_t(k) * span;
                for (uint32_t j = 0; j < span; j += 8)
                    memcpy(run + j, &v, 16);
            }
        }
        q += size_t(n) * span;
    }
    std::fill(q, std::end(quick_), uint16_t(0));
    return true;
}

uint32_t HuffmanTable::DecodeLong(uint32_t bits, int& length) const
{
    int l = kQuickBits + 1;
    while (l <= kMaxLength && bits >= limit_[l])
        ++l;
    if (l > kMaxLength) {
        length = kMaxLength;
        return count_; // no code starts with these bits
    }
    length = l;
    return symbols_[first_[l] + ((bits - limit_[l - 1]) >> (16 - l))];
}

} // namespace unrar
