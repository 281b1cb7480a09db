#include "libs/unrar/unpack/Huffman.h"

#include <algorithm>
#include <iterator>

namespace unrar {

bool HuffmanTable::Build(const uint8_t *lengths, uint32_t count)
{
    // A table that failed to build decodes nothing, rather than half of the old and new codes.
    auto fail = [this] {
        count_ = 0;
        std::fill(std::begin(limit_), std::end(limit_), 0u);
        std::fill(std::begin(first_), std::end(first_), 0u);
        symbols_.clear();
        quick_.clear();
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

    quick_.assign(size_t(1) << kQuickBits, 0);
    int l = 1;
    for (uint32_t code = 0; code < (1u << kQuickBits); ++code) {
        uint32_t bits = code << (16 - kQuickBits);
        if (bits >= limit_[kQuickBits])
            break;
        while (bits >= limit_[l])
            ++l;
        uint32_t index = first_[l] + ((bits - limit_[l - 1]) >> (16 - l));
        quick_[code] = uint16_t((l << 12) | symbols_[index]);
    }
    return true;
}

uint32_t HuffmanTable::DecodeSlow(BitReader &in, uint32_t bits) const
{
    int l = kQuickBits + 1;
    while (l <= kMaxLength && bits >= limit_[l])
        ++l;
    if (l > kMaxLength) {
        in.Skip(kMaxLength);
        return count_; // no code starts with these bits
    }
    in.Skip(l);
    return symbols_[first_[l] + ((bits - limit_[l - 1]) >> (16 - l))];
}

} // namespace unrar
