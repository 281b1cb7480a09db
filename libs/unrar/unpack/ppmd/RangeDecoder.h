#pragma once
// The carry-less range decoder RAR pairs with its PPMd model: 32-bit low, code and range, a byte
// shifted in whenever the top byte of the interval is settled or the range falls under the
// bottom value, in which case the range is cut back to the next multiple of that bottom value.

#include <cstdint>

#include "libs/unrar/unpack/BitReader.h"
#include "libs/unrar/unpack/ppmd/Coder.h"

namespace unrar::ppmd {

class RangeDecoder final : public Coder {
public:
    // Takes the first four bytes; `in` stays the source until the next Start or Use.
    void Start(BitReader &in);
    // The packed stream goes on in `in` (the caller's reader may be a new object).
    void Use(BitReader &in) { in_ = &in; }

    bool Count(uint32_t total, uint32_t &count) override;
    bool Take(uint32_t lo, uint32_t hi) override;
    bool Bit(uint32_t size0, bool &second) override;
    void Normalize() override;

private:
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBottom = 1u << 15;
    BitReader *in_ = nullptr;
    uint32_t low_ = 0, code_ = 0, range_ = 0;
};

} // namespace unrar::ppmd
