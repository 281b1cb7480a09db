#pragma once
// What the PPMd model needs of an arithmetic decoder. The model is the same wherever PPMd
// variant H is used; the range coders around it differ. A coder is a template argument of the
// model's decoding, so that its state stays in registers, and offers:
//
//   bool Scale(uint32_t total)    divides the range by `total` (positive); false when no valid
//                                 stream leads here
//   bool Below(uint32_t hi)       whether the code lies under `hi` of that total (hi <= total)
//   bool Take(uint32_t lo, uint32_t hi)
//                                 narrows to [lo, hi) of the total; false for an interval no
//                                 stream can have
//   bool Bit(uint32_t size0, bool& second)
//                                 a binary choice: `second` is false with probability
//                                 size0 / (1 << kBinTotalBits)
//   void Normalize()              brings in input, at the model's own points: after an escape
//                                 and after each symbol
//   bool Overrun() const          whether the input ran out

#include <cstdint>

namespace unrar::ppmd {

// Totals of binary contexts.
constexpr int kBinTotalBits = 14;

} // namespace unrar::ppmd
