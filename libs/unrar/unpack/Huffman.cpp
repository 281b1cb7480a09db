#include "libs/unrar/unpack/Huffman.h"

#include <algorithm>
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
    uint32_t perLength[kMaxLength + 1] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (lengths[i] > kMaxLength)
            return fail();
        ++perLength[lengths[i]];
    }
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

    symbols_.assign(count, 0);
    uint32_t next[kMaxLength + 1];
    for (int l = 0; l <= kMaxLength; ++l)
        next[l] = first_[l];
    for (uint32_t i = 0; i < count; ++i)
        if (lengths[i])
            symbols_[next[lengths[i]]++] = uint16_t(i);

    // Each code of up to kQuickBits bits fills the run of entries that start with it.
    uint32_t code = 0;
    for (int l = 1; l <= kQuickBits; ++l) {
        const uint32_t span = 1u << (kQuickBits - l);
        for (uint32_t k = 0; k < perLength[l]; ++k, code += span) {
            const uint16_t e = uint16_t((l << 12) | symbols_[first_[l] + k]);
            std::fill(quick_ + code, quick_ + code + span, e);
        }
    }
    std::fill(quick_ + code, std::end(quick_), uint16_t(0));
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
