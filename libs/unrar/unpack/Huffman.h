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

    // The next symbol; a value >= Size() when the bits match no code (damaged data). `Bits` is a
    // BitReader or a BitCursor.
    template <class Bits>
    uint32_t Decode(Bits& in) const
    {
        // Only the quick table's bits first: one shift less on the path every symbol takes.
        uint32_t e = quick_[in.Peek(kQuickBits)];
        if (e >> 12) {
            in.Drop(int(e >> 12));
            return e & 0x0fff;
        }
        int length = 0;
        uint32_t sym = DecodeLong(in.Peek(16), length);
        in.Drop(length);
        return sym;
    }
    uint32_t Size() const { return count_; }

private:
    static constexpr int kQuickBits = 10;
    // Codes longer than kQuickBits, and bits that match no code.
    uint32_t DecodeLong(uint32_t bits, int& length) const;

    uint32_t count_ = 0;
    uint32_t limit_[kMaxLength + 1] = {}; // left-aligned 16-bit bound of codes of each length
    uint32_t first_[kMaxLength + 1] = {}; // index in symbols_ of the first code of each length
    std::vector<uint16_t> symbols_;       // symbols in code order
    // length << 12 | symbol for codes of up to kQuickBits bits by their first bits, 0 otherwise.
    uint16_t quick_[1 << kQuickBits] = {};
};

} // namespace unrar
