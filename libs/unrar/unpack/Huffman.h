#pragma once
// Canonical prefix codes given by their code lengths, as RAR 2.0, 2.9 and 5 transmit them:
// codes are assigned in order of length, then of symbol.

#include <cstdint>
#include <vector>

#include "libs/unrar/unpack/BitReader.h"

namespace unrar {

class HuffmanTable {
public:
    static constexpr int kMaxLength = 15;

    // lengths[i] is symbol i's code length, 0 for an unused symbol. False when the lengths
    // describe more codes than fit (an incomplete code is accepted, as the packer may send one).
    bool Build(const uint8_t* lengths, uint32_t count);

    // The next symbol; a value >= Size() when the bits match no code (damaged data).
    uint32_t Decode(BitReader& in) const
    {
        uint32_t bits = in.Peek(16);
        if (bits < limit_[kQuickBits]) {
            uint16_t e = quick_[bits >> (16 - kQuickBits)];
            in.Skip(e >> 12);
            return e & 0x0fff;
        }
        return DecodeSlow(in, bits);
    }
    uint32_t Size() const { return count_; }

private:
    static constexpr int kQuickBits = 10;
    uint32_t DecodeSlow(BitReader& in, uint32_t bits) const;

    uint32_t count_ = 0;
    uint32_t limit_[kMaxLength + 1] = {}; // left-aligned 16-bit bound of codes of each length
    uint32_t first_[kMaxLength + 1] = {}; // index in symbols_ of the first code of each length
    std::vector<uint16_t> symbols_;       // symbols in code order
    std::vector<uint16_t> quick_;         // length << 12 | symbol, for the first kQuickBits bits
};

} // namespace unrar
