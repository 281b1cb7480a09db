#pragma once
// Writes bits most significant first, as the decoders read them: hand-made streams for their tests.

#include <cstdint>
#include <vector>

namespace unpacktest {

struct BitWriter {
    std::vector<uint8_t> out;
    int used = 8; // bits taken in the last byte
    void Put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            out.back() |= uint8_t(((v >> i) & 1) << (7 - used));
            ++used;
        }
    }
};

} // namespace unpacktest
