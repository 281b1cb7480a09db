// Our RAR 1.5 and 2.0 decoders against unar, a peer that reads both, on streams the corpora do
// not hold: written RAR 2.0 streams with every kind of step (multimedia blocks above all), and
// real RAR 1.5 streams followed by random bytes, which drive the adaptive coder into states no
// small corpus reaches. Skipped where unar is not installed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/unrar.h"
#include "tests/support/Files.h"
#include "tests/libs/unrar/unpack/OldUnpackSupport.h"
#include "tests/libs/unrar/unpack/Stream20.h"

using namespace testsupport;
using namespace unpacktest;
using unrar::Algorithm;

namespace {

bool HaveUnar() { return std::system("unar -v > /dev/null 2>&1") == 0; }

void PutHeader(std::string& out, std::string block)
{
    std::string crc;
    unrar::Put16(crc, unrar::Crc32(0, block.data(), block.size()) & 0xffff);
    out += crc + block;
}

// A one-entry RAR 4 archive around a packed stream.
std::string Archive4(const std::string& packed, uint32_t unpSize, uint32_t crc, uint8_t unpVer, int dictBits)
{
    std::string out("Rar!\x1a\x07\x00", 7);
    std::string main;
    main.push_back(char(0x73));
    unrar::Put16(main, 0);
    unrar::Put16(main, 13);
    unrar::Put16(main, 0);
    unrar::Put32(main, 0);
    PutHeader(out, main);
    std::string file;
    file.push_back(char(0x74));
    unrar::Put16(file, 0x8000 | (dictBits << 5));
    unrar::Put16(file, 32 + 5);
    unrar::Put32(file, uint32_t(packed.size()));
    unrar::Put32(file, unpSize);
    file.push_back(0); // MS-DOS
    unrar::Put32(file, crc);
    unrar::Put32(file, 0x5a2b6c3d);
    file.push_back(char(unpVer));
    file.push_back(0x33);
    unrar::Put16(file, 5);
    unrar::Put32(file, 0x20);
    file += "f.bin";
    PutHeader(out, file);
    out += packed;
    std::string end;
    end.push_back(char(0x7b));
    unrar::Put16(end, 0x4000);
    unrar::Put16(end, 7);
    PutHeader(out, end);
    return out;
}

// What unar extracts from the stream, or "" when it refuses it.
std::string UnarOf(const TempDir& dir, const std::string& packed, const Unpacked& ours, uint8_t unpVer, int dictBits)
{
    std::string arc = dir / "t.rar", out = dir / "x";
    WriteFile(arc, Archive4(packed, uint32_t(ours.size), ours.crc, unpVer, dictBits));
    std::system(("rm -rf '" + out + "'").c_str());
    if (std::system(("unar -f -q -o '" + out + "' '" + arc + "' > /dev/null 2>&1").c_str()) != 0)
        return {};
    return Exists(out + "/f.bin") ? ReadFile(out + "/f.bin") : std::string();
}

Unpacked Ours(Algorithm a, uint64_t dict, const std::string& packed, uint64_t size)
{
    int error = 0;
    auto u = unrar::MakeUnpacker(a, dict, error);
    MemorySource src(packed);
    return Unpack(*u, src, size, false, true);
}

TEST(OldUnpackPeer, WrittenRar20StreamsMatchUnar)
{
    if (!HaveUnar())
        GTEST_SKIP() << "unar not installed";
    TempDir dir;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        uint64_t want = seed % 4 == 0 ? 300000 : seed % 4 == 1 ? 60000 : seed % 4 == 2 ? 5000 : 150;
        RandomStream s = RandomStream20(seed, want);
        int dictBits = int(seed % 5);
        Unpacked ours = Ours(Algorithm::V20, 64u * 1024 << dictBits, s.packed, s.size);
        ASSERT_EQ(ours.code, 0) << seed;
        ASSERT_EQ(ours.size, s.size) << seed;
        EXPECT_TRUE(UnarOf(dir, s.packed, ours, 20, dictBits) == ours.bytes) << "seed " << seed;
    }
}

TEST(OldUnpackPeer, Rar15StreamsGoneRandomMatchUnar)
{
    if (!HaveUnar())
        GTEST_SKIP() << "unar not installed";
    std::vector<std::pair<uint64_t, std::string>> streams;
    for (const CorpusSet& set : AllSets())
        if (set.name == "Rar15.rar")
            ForEachEntry(set.Path(), [&](unrar::Archive& arc, uint64_t i) {
                int error = 0;
                if (arc.At(i).hasData())
                    streams.push_back({arc.At(i).unpSize, PackedBytes(arc, i, error)});
                return true;
            });
    if (streams.empty())
        GTEST_SKIP() << "corpus not found beside the project";
    TempDir dir;
    std::mt19937 rng(15);
    int compared = 0, cases = 30;
    for (int n = 0; n < cases; ++n) {
        auto [size, packed] = streams[size_t(n) % streams.size()];
        for (int i = 0, tail = 20 + int(rng() % 2000); i < tail; ++i)
            packed.push_back(char(rng()));
        // As far as the random tail still decodes, less what unar needs to read ahead.
        uint64_t lo = size, hi = size * 3 + 100000;
        while (hi - lo > 1) {
            uint64_t mid = (lo + hi) / 2;
            (Ours(Algorithm::V15, 64 * 1024, packed, mid).code == 0 ? lo : hi) = mid;
        }
        Unpacked ours = Ours(Algorithm::V15, 64 * 1024, packed, lo - 64);
        ASSERT_EQ(ours.code, 0);
        // Random data may copy from before the first byte, which unar refuses and we read as
        // zeros; those cases cannot be compared.
        std::string theirs = UnarOf(dir, packed, ours, 15, 0);
        if (theirs.empty())
            continue;
        ++compared;
        EXPECT_TRUE(theirs == ours.bytes) << "case " << n;
    }
    EXPECT_GE(compared * 3, cases);
}

} // namespace
