// The RAR 1.5 and 2.0 decoders: every such entry of the shared corpora, damaged and cut streams,
// and small streams written here for what the corpora do not hold (solid 2.0 streams, tables
// sent for the next entry, multimedia blocks, large outputs).

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/unrar.h"
#include "tests/support/Files.h"
#include "tests/libs/unrar/unpack/OldUnpackSupport.h"
#include "tests/libs/unrar/unpack/Stream20.h"

using namespace testsupport;
using namespace unpacktest;
using unrar::Algorithm;

namespace {

bool Old(Algorithm a) { return a == Algorithm::V15 || a == Algorithm::V20; }

std::unique_ptr<unrar::Unpacker> Make(Algorithm a, uint64_t dict)
{
    int error = 0;
    auto u = unrar::MakeUnpacker(a, dict, error);
    EXPECT_TRUE(u) << "no decoder: " << error;
    return u;
}

// Sets whose entries this test must decode, with how many compressed entries each holds.
const std::map<std::string, int> kMustDecode = {
    {"Rar15.rar", 3}, {"rar15-comment-lock.rar", 1}, {"Rar2.rar", 3}, {"Rar2.multi.rar", 3}, {"rar2-unix-owner.rar", 1},
};

TEST(OldUnpack, EveryCorpusEntryDecodesToItsChecksum)
{
    std::vector<CorpusSet> sets = AllSets();
    if (sets.empty())
        GTEST_SKIP() << "corpus not found beside the project";
    std::map<std::string, int> decoded;
    for (const CorpusSet& set : sets) {
        SCOPED_TRACE(set.name);
        SetOutcome o = DecodeSet(set.Path(), Old);
        if (set.expect == "must-fail")
            continue; // ending at all is what counts; the raw-stream test below goes further
        if (set.expect != "header-encrypted") {
            EXPECT_EQ(o.walkError, 0);
        }
        for (const EntryOutcome& e : o.entries) {
            EXPECT_TRUE(e.reached) << e.name;
            EXPECT_EQ(e.code, 0) << e.name;
            decoded[set.name] += e.reached && e.code == 0;
        }
    }
    for (const auto& [name, count] : kMustDecode)
        EXPECT_EQ(decoded[name], count) << name;
}

TEST(OldUnpack, MustFailSetsEndCleanlyEvenAsRawStreams)
{
    // Their headers already stop the walk (the unpack 1.3 ones among them are damaged and
    // encrypted), so each whole file is fed to both decoders instead, claiming the 55 MB that
    // those damaged headers claim: the stream runs out long before and must end there.
    std::vector<CorpusSet> sets = AllSets();
    if (sets.empty())
        GTEST_SKIP() << "corpus not found beside the project";
    for (const CorpusSet& set : sets) {
        if (set.expect != "must-fail")
            continue;
        SCOPED_TRACE(set.name);
        std::string bytes = ReadFile(set.Path());
        for (Algorithm a : {Algorithm::V15, Algorithm::V20}) {
            auto u = Make(a, 4u << 20);
            MemorySource src(bytes);
            Unpacked r = Unpack(*u, src, 55267451, false);
            EXPECT_EQ(r.code, ERAR_BAD_DATA);
            EXPECT_LE(r.size, bytes.size() * 300); // what a stream of that length can hold
        }
    }
}

// The packed bytes and checksum of one entry of a corpus set.
struct Sample {
    std::string set, name;
    Algorithm algo = Algorithm::V15;
    uint64_t dict = 0, size = 0;
    uint32_t crc = 0;
    std::string packed;
};

Sample Load(const std::string& setName, const std::string& entryName)
{
    Sample s;
    for (const CorpusSet& set : AllSets())
        if (set.name == setName)
            ForEachEntry(set.Path(), [&](unrar::Archive& arc, uint64_t i) {
                const unrar::Entry& e = arc.At(i);
                if (e.name != entryName)
                    return true;
                int error = 0;
                s = {setName,
                     entryName,
                     Algorithm::V15,
                     DictionaryOf(e, arc.format),
                     e.unpSize,
                     e.crc,
                     PackedBytes(arc, i, error)};
                AlgorithmOf(e, arc.format, s.algo);
                return false;
            });
    return s;
}

std::vector<Sample> Samples()
{
    std::vector<Sample> out;
    for (auto [set, name] : {std::pair{"Rar15.rar", "TECT.TXT"},
                             {"rar15-comment-lock.rar", "FILE1.TXT"},
                             {"Rar2.rar", "\xd1\x82\xd0\xb5\xd1\x81\xd1\x82.txt"},
                             {"rar2-unix-owner.rar", "file.txt"}}) {
        Sample s = Load(set, name);
        if (!s.packed.empty())
            out.push_back(std::move(s));
    }
    return out;
}

TEST(OldUnpack, CutStreamsEndWithAnError)
{
    std::vector<Sample> samples = Samples();
    if (samples.empty())
        GTEST_SKIP() << "corpus not found beside the project";
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.set + " " + s.name);
        auto u = Make(s.algo, s.dict);
        for (size_t cut = 0; cut < s.packed.size(); ++cut) {
            MemorySource src(s.packed.substr(0, cut), 1 + cut % 7);
            Unpacked r = Unpack(*u, src, s.size, false);
            EXPECT_LE(r.size, s.size) << cut;
            // Every byte but the last few carries bits the entry needs.
            if (cut + 4 < s.packed.size())
                EXPECT_EQ(r.code, ERAR_BAD_DATA) << cut;
            else
                EXPECT_TRUE(r.code == 0 || r.code == ERAR_BAD_DATA) << cut;
        }
        // The whole stream still decodes with the same decoder afterwards.
        MemorySource src(s.packed);
        Unpacked r = Unpack(*u, src, s.size, false);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.crc, s.crc);
    }
}

TEST(OldUnpack, FlippedBitsEndCleanlyAndAreNoticed)
{
    std::vector<Sample> samples = Samples();
    if (samples.empty())
        GTEST_SKIP() << "corpus not found beside the project";
    std::mt19937 rng(12);
    int flips = 0, unnoticed = 0;
    for (int n = 0; n < 1000; ++n) {
        const Sample& s = samples[size_t(n) % samples.size()];
        std::string packed = s.packed;
        size_t bit = rng() % (packed.size() * 8);
        packed[bit / 8] = char(packed[bit / 8] ^ (0x80 >> (bit % 8)));
        auto u = Make(s.algo, s.dict);
        MemorySource src(packed);
        Unpacked r = Unpack(*u, src, s.size, false);
        EXPECT_LE(r.size, s.size) << s.name << " bit " << bit;
        EXPECT_TRUE(r.code == 0 || r.code == ERAR_BAD_DATA) << s.name << " bit " << bit;
        if (r.code == 0) {
            EXPECT_EQ(r.size, s.size) << s.name << " bit " << bit;
        }
        ++flips;
        if (r.code == 0 && r.crc == s.crc)
            ++unnoticed; // a flip in the padding after the last code changes nothing
    }
    EXPECT_LT(unnoticed * 50, flips);
}

TEST(OldUnpack, EntryStopsAtItsRecordedSize)
{
    std::vector<Sample> samples = Samples();
    if (samples.empty())
        GTEST_SKIP() << "corpus not found beside the project";
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.set + " " + s.name);
        auto u = Make(s.algo, s.dict);
        MemorySource whole(s.packed);
        Unpacked full = Unpack(*u, whole, s.size, false, true);
        ASSERT_EQ(full.code, 0);
        ASSERT_EQ(full.crc, s.crc);
        for (uint64_t size : {uint64_t(0), uint64_t(1), s.size / 2, s.size - 1}) {
            MemorySource src(s.packed);
            Unpacked r = Unpack(*u, src, size, false, true);
            EXPECT_EQ(r.code, 0) << size;
            EXPECT_EQ(r.bytes, full.bytes.substr(0, size_t(size))) << size;
        }
        // Claiming more than the stream holds runs it past its end.
        MemorySource src(s.packed);
        EXPECT_EQ(Unpack(*u, src, s.size + 1000, false).code, ERAR_BAD_DATA);
    }
}

TEST(OldUnpack, RefusesAnUnknownSize)
{
    for (Algorithm a : {Algorithm::V15, Algorithm::V20}) {
        auto u = Make(a, 64 * 1024);
        MemorySource src("\x01\x02");
        EXPECT_EQ(u->Begin(&src, unrar::kUnknownSize, false), ERAR_BAD_DATA);
    }
}

std::string Decode20(unrar::Unpacker& u, const std::string& packed, uint64_t size, bool solid, int* code = nullptr)
{
    MemorySource src(packed);
    Unpacked r = Unpack(u, src, size, solid, true);
    if (code)
        *code = r.code;
    else
        EXPECT_EQ(r.code, 0);
    return r.bytes;
}

TEST(Unpack20, SolidEntriesShareTheWindowAndTablesSentAtTheEnd)
{
    auto u = Make(Algorithm::V20, 64 * 1024);
    Stream20 first;
    first.LzTables(9);
    first.Literal("abcd");
    first.Match(3, 4);
    first.Main(269); // new tables for the next entry, after this one's last byte
    first.LzTables(10);
    first.Put(0, 8);
    EXPECT_EQ(Decode20(*u, first.Bytes(), 7, false), "abcdabc");

    // No tables of its own: it codes with the 10-bit ones, and matches reach into the first.
    Stream20 second;
    second.CodeWidth(10);
    second.Match(4, 3);
    second.Literal("xy");
    second.Match(3, 4);
    EXPECT_EQ(Decode20(*u, second.Bytes(), 9, true), "abcaxycax");

    // Not solid: the same bytes now lack their tables and a window to reach into.
    int code = 0;
    Decode20(*u, second.Bytes(), 9, false, &code);
    EXPECT_EQ(code, ERAR_BAD_DATA);
}

TEST(Unpack20, EmptyFirstEntryStillBringsTheTables)
{
    auto u = Make(Algorithm::V20, 64 * 1024);
    Stream20 first;
    first.LzTables(10);
    first.Put(0, 8);
    EXPECT_EQ(Decode20(*u, first.Bytes(), 0, false), "");
    Stream20 second;
    second.CodeWidth(10);
    second.Literal("ok");
    EXPECT_EQ(Decode20(*u, second.Bytes(), 2, true), "ok");
}

TEST(Unpack20, MultimediaChannelsFollowTheirOwnPredictors)
{
    // While the weights are still zero a channel predicts its last byte plus its last change,
    // so a constant difference of -n makes a ramp of step n.
    auto u = Make(Algorithm::V20, 64 * 1024);
    Stream20 one;
    one.AudioTables(1);
    for (int i = 0; i < 16; ++i)
        one.Audio(0xff);
    one.Put(0, 8);
    std::string expect;
    for (int i = 1; i <= 16; ++i)
        expect += char(i);
    EXPECT_EQ(Decode20(*u, one.Bytes(), 16, false), expect);

    // The predictor's state carries into the next entry of a solid stream.
    Stream20 more;
    more.CodeWidth(9);
    for (int i = 0; i < 8; ++i)
        more.Audio(0xff);
    more.Put(0, 8);
    expect.clear();
    for (int i = 17; i <= 24; ++i)
        expect += char(i);
    EXPECT_EQ(Decode20(*u, more.Bytes(), 8, true), expect);

    // Two interleaved channels, steps of one and of two.
    Stream20 two;
    two.AudioTables(2);
    for (int i = 0; i < 10; ++i) {
        two.Audio(0xff);
        two.Audio(0xfe);
    }
    two.Put(0, 8);
    expect.clear();
    for (int i = 1; i <= 10; ++i) {
        expect += char(i);
        expect += char(2 * i);
    }
    EXPECT_EQ(Decode20(*u, two.Bytes(), 20, false), expect);

    // 256 in a multimedia block switches back to LZ tables.
    Stream20 back;
    back.AudioTables(1);
    back.Audio(0xff);
    back.Audio(256);
    back.LzTables(9);
    back.Literal("z");
    back.Put(0, 8);
    EXPECT_EQ(Decode20(*u, back.Bytes(), 2, false), std::string("\x01z"));
}

TEST(Unpack20, LargeOutputComesInLargeBlocks)
{
    // One byte, then the longest match at distance 1 again and again: 8 MiB from a few KiB.
    Stream20 s;
    s.LzTables(9);
    s.Literal("x");
    const uint64_t size = 8u << 20;
    uint64_t made = 1;
    while (made < size) {
        s.Main(297); // the longest length slot: 224 + 31 + 3
        s.Put(31, 5);
        s.Put(0, 6); // distance 1
        made += 258;
    }
    s.Put(0, 8);
    auto u = Make(Algorithm::V20, 1u << 20);
    MemorySource src(s.Bytes());
    Unpacked r = Unpack(*u, src, size, false, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.bytes, std::string(size, 'x'));
    EXPECT_LE(r.largestBlock, size_t(1) << 20);
    EXPECT_GE(r.largestBlock, size_t(64) << 10);
    EXPECT_LE(r.blocks, size / (64 << 10));
}

TEST(Unpack20, DamagedTablesAreRefused)
{
    auto u = Make(Algorithm::V20, 64 * 1024);
    Stream20 s; // a length code with more codes than fit
    s.Put(0, 2);
    for (int i = 0; i < 19; ++i)
        s.Put(1, 4);
    s.Put(0, 16);
    int code = 0;
    Decode20(*u, s.Bytes(), 10, false, &code);
    EXPECT_EQ(code, ERAR_BAD_DATA);
}

} // namespace
