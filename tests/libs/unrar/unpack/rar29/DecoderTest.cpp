// The RAR 2.9 decoder on every such entry of the reference corpora, solid chains decoded in
// order, and on damaged input: cut short, bits flipped, and the corpus's broken sets.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/unpack/Unpacker.h"
#include "libs/unrar/unpack/ppmd/PpmdH.h"
#include "libs/unrar/unrar.h"
#include "tests/support/Files.h"
#include "tests/libs/unrar/unpack/CorpusEntries.h"
#include "tests/libs/unrar/unpack/Stream20.h"

using namespace unpacktest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool PpmdBuiltIn()
{
    unrar::PpmdH model;
    return model.Reset(1 << 20, 6);
}

bool IsRar29Set(const CorpusSet& s)
{
    return s.format.find("2.9") != std::string::npos || s.format.find("3.6") != std::string::npos;
}

bool IsV29(unrar::Algorithm a) { return a == unrar::Algorithm::V29; }

// Calls `fn` with every unencrypted RAR 2.9 entry of the set, in order, and its packed bytes.
void ForEachRar29Entry(const std::string& firstVolume,
                       const std::function<void(const unrar::Entry&, const std::vector<uint8_t>&)>& fn)
{
    unrar::Archive arc;
    if (arc.Open(firstVolume))
        return;
    for (uint64_t i = 0; arc.Fetch(i) == 0; ++i) {
        const unrar::Entry& e = arc.At(i);
        unrar::Algorithm algo;
        if (!e.hasData() || e.encrypted || !AlgorithmOf(e, arc.format, algo) || !IsV29(algo))
            continue;
        PackedSource src(arc, i);
        std::vector<uint8_t> packed;
        uint8_t buf[65536];
        size_t got = 0;
        while (src.Read(buf, sizeof buf, got) == 0 && got)
            packed.insert(packed.end(), buf, buf + got);
        fn(arc.At(i), packed);
    }
}

Decoded Decode(unrar::Unpacker& u, const std::vector<uint8_t>& packed, uint64_t unpSize, bool solid)
{
    MemorySource src(packed);
    return DecodeEntry(u, src, unpSize, solid);
}

TEST(Unpack29, CorpusEntriesDecodeToTheirChecksums)
{
    std::vector<std::string> dirs = CorpusDirs();
    if (dirs.empty())
        GTEST_SKIP() << "the reference corpus is not beside the project";
    const bool ppmd = PpmdBuiltIn();
    int checked = 0, needPpmd = 0;
    for (const std::string& dir : dirs)
        for (const CorpusSet& set : ListSets(dir)) {
            if (set.expect != "ok" || !IsRar29Set(set))
                continue;
            SetOutcome out = DecodeSet(set.Path(), IsV29);
            EXPECT_EQ(out.walkError, 0) << set.name;
            for (const EntryOutcome& o : out.entries) {
                if (!ppmd && (o.code == ERAR_UNKNOWN_FORMAT || !o.reached)) {
                    ++needPpmd; // PPMd blocks wait for the model, and the solid chain with them
                    continue;
                }
                EXPECT_TRUE(o.reached) << set.name << ": " << o.name;
                EXPECT_EQ(o.code, 0) << set.name << ": " << o.name;
                ++checked;
            }
        }
    EXPECT_GT(checked, 0);
    if (needPpmd)
        GTEST_SKIP() << needPpmd << " entries need the PPMd model, which this build does not have; " << checked
                     << " others decoded exactly";
}

// The packed entries of one set, in order, with their sizes and checksums.
struct PackedEntry {
    std::vector<uint8_t> packed;
    uint64_t unpSize = 0;
    uint32_t crc = 0;
    bool solid = false;
};

std::vector<PackedEntry> PackedEntries(const std::string& setName)
{
    std::vector<PackedEntry> out;
    for (const std::string& dir : CorpusDirs())
        ForEachRar29Entry(dir + "/" + setName, [&](const unrar::Entry& e, const std::vector<uint8_t>& packed) {
            out.push_back({packed, e.unpSize, e.crc, e.solid});
        });
    return out;
}

// An entry with no packed bytes inside a solid chain leaves the chain's state as it was.
TEST(Unpack29, EmptyEntryKeepsTheSolidState)
{
    std::vector<PackedEntry> chain = PackedEntries("Rar.solid.rar");
    if (chain.size() < 3)
        GTEST_SKIP() << "Rar.solid.rar is not in the corpus";
    std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(4 << 20);
    std::vector<uint8_t> nothing;
    for (size_t i = 0; i < chain.size(); ++i) {
        Decoded r = Decode(*u, chain[i].packed, chain[i].unpSize, chain[i].solid);
        EXPECT_EQ(r.code, 0) << i;
        EXPECT_EQ(r.crc, chain[i].crc) << i;
        Decoded e = Decode(*u, nothing, 0, true);
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(e.size, 0u);
    }
}

// Plain stretches go out in large blocks straight from the window; none is larger than 1 MiB.
TEST(Unpack29, HandsOutLargeBlocks)
{
    std::vector<PackedEntry> entries = PackedEntries("test_read_format_rar_multi_lzss_blocks.rar");
    if (entries.empty())
        GTEST_SKIP() << "the set is not in the corpus";
    const PackedEntry& e = entries[0];
    std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(4 << 20);
    MemorySource src(e.packed, 1 << 20);
    ASSERT_EQ(u->Begin(&src, e.unpSize, false), 0);
    size_t blocks = 0, largest = 0;
    for (bool end = false; !end;) {
        const uint8_t* data;
        size_t len;
        ASSERT_EQ(u->Next(data, len, end), 0);
        blocks += len > 0;
        largest = std::max(largest, len);
    }
    EXPECT_LE(largest, size_t(1) << 20);
    EXPECT_LE(blocks, e.unpSize / (64 * 1024) + 2);
}

// Inputs the fuzzer once broke the decoder with, replayed through its own target, which aborts
// on anything but a clean end.
TEST(Unpack29, FuzzFindingsEndCleanly)
{
    const std::string dir = std::string(INSTALL_UNPACK_FINDINGS);
    for (const char* name : {"rar29-copy-from-ahead.bin", "rar29-table-after-failed-build.bin"}) {
        std::string bytes = testsupport::ReadFile(dir + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
}

// The corpus's broken sets end, with or without an error, without reading out of bounds.
TEST(Unpack29, DamagedSetsEndCleanly)
{
    for (const std::string& dir : CorpusDirs())
        for (const CorpusSet& set : ListSets(dir))
            if (set.expect == "must-fail" && IsRar29Set(set))
                DecodeSet(set.Path(), IsV29); // DecodeEntry stops any decoder that overruns an entry
}

struct Sample {
    std::vector<uint8_t> packed;
    uint64_t unpSize = 0;
    uint32_t crc = 0;
};

// The first non-solid entry of `setName` that this build decodes (PPMd blocks need the model).
Sample LoadSample(const std::string& setName)
{
    Sample s;
    for (const std::string& dir : CorpusDirs())
        ForEachRar29Entry(dir + "/" + setName, [&](const unrar::Entry& e, const std::vector<uint8_t>& packed) {
            if (!s.packed.empty() || e.solid)
                return;
            std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(4 << 20);
            Decoded whole = Decode(*u, packed, e.unpSize, false);
            if (whole.code == ERAR_UNKNOWN_FORMAT && !PpmdBuiltIn())
                return;
            EXPECT_EQ(whole.code, 0) << setName;
            EXPECT_EQ(whole.crc, e.crc) << setName;
            s = {packed, e.unpSize, e.crc};
        });
    return s;
}

// Damaged copies of a stream end with an error or with exactly the entry's size, in time.
Decoded ExpectCleanEnd(const std::vector<uint8_t>& bytes, const Sample& s, const std::string& what)
{
    static std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(4 << 20);
    Decoded r = Decode(*u, bytes, s.unpSize, false);
    if (r.code == 0) {
        EXPECT_EQ(r.size, s.unpSize) << what;
    } else {
        EXPECT_LE(r.size, s.unpSize) << what;
    }
    return r;
}

class Unpack29Damage : public testing::TestWithParam<const char*> {};

TEST_P(Unpack29Damage, TruncationsAndBitFlipsEndCleanly)
{
    Sample s = LoadSample(GetParam());
    if (s.packed.empty())
        GTEST_SKIP() << GetParam() << " is not in the corpus, or needs the PPMd model this build lacks";
    size_t step = std::max<size_t>(1, s.packed.size() / 1500);
    for (size_t n = 0; n < s.packed.size(); n += step) {
        std::vector<uint8_t> cut(s.packed.begin(), s.packed.begin() + ptrdiff_t(n));
        Decoded r = ExpectCleanEnd(cut, s, "cut at " + std::to_string(n));
        if (r.code == 0) {
            EXPECT_EQ(r.crc, s.crc) << "cut at " << n; // only the end-of-file code may be missing
        }
    }
    std::mt19937 rng(29);
    for (int i = 0; i < 1000; ++i) {
        std::vector<uint8_t> flipped = s.packed;
        size_t bit = rng() % (flipped.size() * 8);
        flipped[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
        ExpectCleanEnd(flipped, s, "bit " + std::to_string(bit) + " flipped");
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, Unpack29Damage,
                         testing::Values("test_read_format_rar_filter.rar", "test_read_format_rar3_lowdist_reset.rar",
                                         "Rar.solid.rar", "test_read_format_rar_compress_best.rar"));

// Bits as the stream has them: a value and how many bits it takes.
using Codes = std::vector<std::pair<uint32_t, int>>;

// A hand-made LZ entry: the code lengths `lengths` gives by their place in the four tables (main
// 0..298, distance 299..358, low distance 359..375, repeat length 376..403; all others 0), then
// `codes`, then the end of the entry (`end`, the code of symbol 256).
std::string LzEntry29(const std::map<int, int>& lengths, const Codes& codes, std::pair<uint32_t, int> end)
{
    Stream20 w;  // its bit writer: most significant bit first, as RAR 2.9 reads them too
    w.Put(0, 1); // LZ
    w.Put(0, 1); // fresh tables
    // The code of the code lengths: 18 and 19 in two bits, lengths 0 and 1 in three, 2 and 3 in
    // four (canonical: 00, 01, 100, 101, 1100, 1101).
    for (int i = 0; i < 20; ++i)
        w.Put(i == 18 || i == 19 ? 2 : i < 2 ? 3 : i < 4 ? 4 : 0, 4);
    const std::pair<uint32_t, int> lengthCode[4] = {{4, 3}, {5, 3}, {12, 4}, {13, 4}};
    int at = 0;
    auto zerosUpTo = [&](int to) {
        for (int n = to - at; n > 0;) {
            if (n >= 11) {
                int k = std::min(n, 138);
                w.Put(1, 2); // 19: 11 + 7 bits of zeros
                w.Put(uint32_t(k - 11), 7);
                n -= k;
            } else if (n >= 3) {
                w.Put(0, 2); // 18: 3 + 3 bits of zeros
                w.Put(uint32_t(n - 3), 3);
                n = 0;
            } else {
                w.Put(lengthCode[0].first, lengthCode[0].second);
                --n;
            }
        }
        at = to;
    };
    for (auto [place, length] : lengths) {
        zerosUpTo(place);
        w.Put(lengthCode[length].first, lengthCode[length].second);
        ++at;
    }
    zerosUpTo(404);
    for (auto [v, n] : codes)
        w.Put(v, n);
    w.Put(end.first, end.second);
    w.Put(0, 2); // end of the entry, tables kept
    return w.Bytes();
}

std::string DecodeAll(unrar::Unpacker& u, const std::string& packed, uint64_t size)
{
    MemorySource src(packed, packed.size());
    std::string out;
    EXPECT_EQ(u.Begin(&src, size, false), 0);
    for (;;) {
        const uint8_t* data = nullptr;
        size_t len = 0;
        bool end = false;
        EXPECT_EQ(u.Next(data, len, end), 0);
        if (end || !len)
            break;
        out.append(reinterpret_cast<const char*>(data), len);
    }
    return out;
}

// A match that reaches back before its entry's start (or a repeat of a distance never sent)
// reads zeros, not what the entry before left in the window: 4 MiB of 'A' fill the whole window
// first, so that every slot such a match could read holds an 'A'.
TEST(Unpack29, MatchesFromBeforeTheStartReadZeros)
{
    // Main: 'A' 00, end of block (256) 01, the last distance again (259) 10, distances 1..4
    // with length 2 (263) 11; repeat length 0 (two bytes) 0.
    const std::map<int, int> lengths = {{'A', 2}, {256, 2}, {259, 2}, {263, 2}, {376, 1}};
    const std::pair<uint32_t, int> end = {1, 2};
    const uint64_t fill = (4u << 20) + 16;
    const std::string full = LzEntry29(lengths, Codes(fill, {0, 2}), end);
    struct Case {
        const char* what;
        Codes codes;
    };
    const Case cases[] = {
        {"distance 1 at the start", {{3, 2}, {0, 2}, {0, 2}}}, // 263, extra bits 00; then 'A'
        {"a repeat of distance 0", {{2, 2}, {0, 1}, {0, 2}}},  // 259, length 0; then 'A'
    };
    std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(4 << 20);
    for (const Case& c : cases) {
        ASSERT_EQ(DecodeAll(*u, full, fill), std::string(fill, 'A')) << c.what;
        EXPECT_EQ(DecodeAll(*u, LzEntry29(lengths, c.codes, end), 3), std::string("\0\0A", 3)) << c.what;
    }
}

// A match from as far back as a distance reaches (4 MiB less 3) right after a short match whose
// fast copy writes a few bytes past its end: those bytes must not land on the history it reads.
TEST(Unpack29, LongestDistancesReadTheirHistory)
{
    // Main: 'A' 000, 'B' 001, 256 010, distances 9..16 with length 2 (265) 011, length 3 with a
    // distance (271) 100; distance slot 59 (18 extra bits) 0; low distance 12 0.
    const std::map<int, int> lengths = {{'A', 3}, {'B', 3}, {256, 3}, {265, 3}, {271, 3}, {299 + 59, 1}, {359 + 12, 1}};
    const uint64_t q = (4u << 20) + 100; // where the short match goes
    Codes codes;
    std::string expect;
    for (uint64_t i = 0; i < q; ++i) {
        const bool b = i >= 105 && i < 110; // what the long match will copy
        codes.push_back({b ? 1u : 0u, 3});
        expect += b ? 'B' : 'A';
    }
    codes.insert(codes.end(), {{3, 3}, {0, 3}}); // 265, distance 9: two bytes, eight written
    // 271, slot 59, 14 bits 0x3fff, low 12: distance 3932160 + 1 + 0x3fff0 + 12, length 3 + 2.
    codes.insert(codes.end(), {{4, 3}, {0, 1}, {0x3fff, 14}, {0, 1}});
    codes.push_back({0, 3}); // 'A'
    expect += "AABBBBBA";
    std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(4 << 20);
    const std::string out = DecodeAll(*u, LzEntry29(lengths, codes, {2, 3}), expect.size());
    ASSERT_EQ(out.size(), expect.size());
    EXPECT_EQ(out.substr(q - 4), expect.substr(q - 4));
}

} // namespace
