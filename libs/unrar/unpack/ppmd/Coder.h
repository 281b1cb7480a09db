#pragma once
// What the PPMd model needs of an arithmetic decoder. The model is the same wherever PPMd
// variant H is used; the range coders around it differ.

#include <cstdint>

namespace unrar::ppmd {

// Totals of binary contexts.
constexpr int kBinTotalBits = 14;

class Coder {
public:
    virtual ~Coder() = default;
    // Where the code lies in a total of `total` (positive); false when no valid stream leads here.
    virtual bool Count(uint32_t total, uint32_t& count) = 0;
    // Narrows to [lo, hi) of the total last counted in; false for an interval no stream can have.
    virtual bool Take(uint32_t lo, uint32_t hi) = 0;
    // A binary choice: `second` is false with probability size0 / (1 << kBinTotalBits).
    virtual bool Bit(uint32_t size0, bool& second) = 0;
    // Brings in input where the coder defers it to the model's own points (after an escape and
    // after each symbol).
    virtual void Normalize() = 0;
};

} // namespace unrar::ppmd
