// Our single-threaded BLAKE2sp against the library's own, over every way data can arrive.
#include <gtest/gtest.h>

#include <blake2.h>
#include <random>
#include <vector>

#include "libs/unrar/Checksum.h"

namespace {

std::vector<uint8_t> Reference(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out(32);
    blake2sp(out.data(), data.data(), nullptr, 32, data.size(), 0);
    return out;
}

std::vector<uint8_t> Ours(const std::vector<uint8_t>& data, size_t chunk)
{
    unrar::Blake2sp h;
    for (size_t at = 0; at < data.size(); at += chunk)
        h.Update(data.data() + at, std::min(chunk, data.size() - at));
    std::vector<uint8_t> out(32);
    h.Final(out.data());
    return out;
}

TEST(Blake2sp, MatchesTheReferenceAtEveryStripeBoundaryAndChunking)
{
    std::mt19937 rng(7);
    // Around the 64-byte block and 512-byte stripe: where a leaf gets a partial or no last block.
    std::vector<size_t> sizes = {0, 1, 63, 64, 65, 447, 448, 449, 511, 512, 513, 1023, 1024, 1025, 4096 + 17, 1 << 20};
    for (size_t size : sizes) {
        std::vector<uint8_t> data(size);
        for (auto& b : data)
            b = uint8_t(rng());
        const std::vector<uint8_t> expected = Reference(data);
        for (size_t chunk :
             {size_t(1), size_t(7), size_t(64), size_t(500), size_t(512), size_t(65536), size_t(1) << 21}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " chunk " << chunk);
            EXPECT_EQ(Ours(data, chunk), expected);
        }
    }
}

} // namespace
