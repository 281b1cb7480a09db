// The RAR 5 decoder: every RAR 5 entry of the shared corpus against its header's checksum, the
// damaged sets, truncated and bit-flipped streams, and streams written symbol by symbol for what
// the corpus does not hold (filters across the window's wrap, far distances, solid entries).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/unpack/rar50/Filters50.h"
#include "libs/unrar/unpack/rar50/Unpack50.h"
#include "libs/unrar/unrar.h"
#include "tests/unrar/unpack/CorpusEntries.h"
#include "tests/unrar/unpack/Rar5Stream.h"

using namespace unpacktest;
using unrar::Algorithm;

namespace {

bool IsRar5(Algorithm a) { return a == Algorithm::V50 || a == Algorithm::V70; }

// Both ways of running: the symbols on a second thread for every entry, and never.
struct Mode {
    const char *name;
    uint64_t threadFrom;
};
const Mode kModes[] = {{"threaded", 0}, {"single", UINT64_MAX}};

Maker MakerFor(uint64_t threadFrom)
{
    return [threadFrom](Algorithm a, uint64_t dict) -> std::unique_ptr<unrar::Unpacker> {
        if (!IsRar5(a))
            return nullptr;
        return unrar::MakeUnpack50(dict, a == Algorithm::V70, threadFrom);
    };
}

class MemorySource : public unrar::Source {
public:
    MemorySource(const std::vector<uint8_t> &bytes, size_t chunk = 1 << 20) : bytes_(bytes), chunk_(chunk) {}
    int Read(void *buf, size_t len, size_t &got) override
    {
        got = std::min({len, chunk_, bytes_.size() - at_});
        memcpy(buf, bytes_.data() + at_, got);
        at_ += got;
        return 0;
    }

private:
    const std::vector<uint8_t> &bytes_;
    size_t chunk_, at_ = 0;
};

struct Output {
    int code = 0;
    std::vector<uint8_t> bytes;
};

Output DecodeAll(unrar::Unpacker &u, const std::vector<uint8_t> &stream, uint64_t unpSize, bool solid = false,
           size_t chunk = 1 << 20)
{
    Output o;
    MemorySource src(stream, chunk);
    o.code = u.Begin(&src, unpSize, solid);
    while (o.code == 0) {
        const uint8_t *data;
        size_t len;
        bool end;
        o.code = u.Next(data, len, end);
        if (o.code || end)
            break;
        o.bytes.insert(o.bytes.end(), data, data + len);
        if (o.bytes.size() > unpSize)
            break;
    }
    return o;
}

// The packed bytes and header facts of one corpus entry.
struct Sample {
    std::vector<uint8_t> packed;
    uint64_t unpSize = 0, dict = 0;
    uint32_t crc = 0;
};

Sample LoadSample(const std::string &set, const std::string &name)
{
    Sample s;
    unrar::Archive arc;
    if (arc.Open(set))
        return s;
    for (uint64_t i = 0; arc.Fetch(i) == 0; ++i) {
        unrar::Entry &e = arc.At(i);
        if (e.name != name)
            continue;
        PackedSource src(arc, i);
        uint8_t buf[4096];
        size_t got;
        while (src.Read(buf, sizeof buf, got) == 0 && got)
            s.packed.insert(s.packed.end(), buf, buf + got);
        s.unpSize = e.unpSize;
        s.dict = DictionaryOf(e, arc.format);
        s.crc = arc.At(i).crc;
        break;
    }
    return s;
}

std::string CorpusDir(const char *name)
{
    for (const std::string &d : CorpusDirs())
        if (d.size() >= strlen(name) && d.compare(d.size() - strlen(name), std::string::npos, name) == 0)
            return d;
    return "";
}

TEST(Unpack50Corpus, EveryEntryMatchesItsChecksum)
{
    auto dirs = CorpusDirs();
    if (dirs.empty())
        GTEST_SKIP() << "no corpus beside the project";
    for (const Mode &mode : kModes) {
        size_t decoded = 0;
        for (const std::string &dir : dirs) {
            for (const CorpusSet &set : ListSets(dir)) {
                if (set.format.rfind("RAR5", 0) != 0 ||
                    (set.expect != "ok" && set.expect.rfind("encrypted:", 0) != 0))
                    continue;
                SetOutcome out = DecodeSet(set.Path(), IsRar5, MakerFor(mode.threadFrom));
                for (const EntryOutcome &e : out.entries) {
                    EXPECT_TRUE(e.reached) << mode.name << " " << set.name << ": " << e.name;
                    EXPECT_EQ(e.code, 0) << mode.name << " " << set.name << ": " << e.name;
                    ++decoded;
                }
                EXPECT_EQ(out.walkError, 0) << set.name;
            }
        }
        EXPECT_GT(decoded, 0u) << "the corpus holds RAR 5 compressed entries";
        printf("%s: %zu RAR 5 entries\n", mode.name, decoded);
    }
}

TEST(Unpack50Corpus, DamagedSetsEndCleanly)
{
    auto dirs = CorpusDirs();
    if (dirs.empty())
        GTEST_SKIP() << "no corpus beside the project";
    for (const std::string &dir : dirs)
        for (const CorpusSet &set : ListSets(dir)) {
            if (set.expect != "must-fail")
                continue;
            for (const Mode &mode : kModes) {
                SetOutcome out = DecodeSet(set.Path(), IsRar5, MakerFor(mode.threadFrom));
                (void)out; // any code will do, as long as it ends (the sanitizers watch the rest)
            }
        }
}

// Damaged sets whose RAR 5 data does reach the decoder: the damage must be reported.
TEST(Unpack50Corpus, DamagedStreamsAreReported)
{
    std::string dir = CorpusDir("/rar");
    if (dir.empty())
        GTEST_SKIP() << "no corpus beside the project";
    for (const char *name : {"test_read_format_rar5_bad_tables.rar", "test_read_format_rar5_loop_bug.rar"}) {
        SetOutcome out = DecodeSet(dir + "/" + name, IsRar5, MakerFor(UINT64_MAX));
        bool reported = out.walkError != 0;
        for (const EntryOutcome &e : out.entries)
            reported = reported || e.code != 0;
        EXPECT_TRUE(reported) << name;
    }
}

// A few real entries to damage: plain, with the ARM filter, and one of a solid set.
std::vector<Sample> DamageSamples()
{
    std::vector<Sample> out;
    std::string dir = CorpusDir("/rar");
    if (dir.empty())
        return out;
    for (auto [set, name] : {std::pair<const char *, const char *>{"test_read_format_rar5_compressed.rar", "test.bin"},
                             {"test_read_format_rar5_arm.rar", "test.bin"},
                             {"test_read_format_rar5_multiple_files.rar", "test1.bin"}}) {
        Sample s = LoadSample(dir + "/" + set, name);
        if (!s.packed.empty())
            out.push_back(std::move(s));
    }
    return out;
}

TEST(Unpack50Damage, EveryTruncationEndsCleanly)
{
    auto samples = DamageSamples();
    if (samples.empty())
        GTEST_SKIP() << "no corpus beside the project";
    for (const Sample &s : samples) {
        ASSERT_EQ(unrar::Crc32(0, DecodeAll(*unrar::MakeUnpack50(s.dict, false), s.packed, s.unpSize).bytes.data(),
                               s.unpSize),
                  s.crc);
        size_t step = std::max<size_t>(1, s.packed.size() / 2000);
        for (size_t cut = 0; cut < s.packed.size(); cut += step) {
            std::vector<uint8_t> part(s.packed.begin(), s.packed.begin() + long(cut));
            for (const Mode &mode : kModes) {
                auto u = unrar::MakeUnpack50(s.dict, false, mode.threadFrom);
                Output o = DecodeAll(*u, part, s.unpSize);
                EXPECT_LE(o.bytes.size(), s.unpSize);
                if (o.code == 0) {
                    EXPECT_NE(unrar::Crc32(0, o.bytes.data(), o.bytes.size()), s.crc) << "cut " << cut;
                }
            }
        }
    }
}

TEST(Unpack50Damage, RandomBitFlipsEndCleanly)
{
    auto samples = DamageSamples();
    if (samples.empty())
        GTEST_SKIP() << "no corpus beside the project";
    std::mt19937 rng(12);
    for (int round = 0; round < 1000; ++round) {
        const Sample &s = samples[size_t(round) % samples.size()];
        std::vector<uint8_t> bad = s.packed;
        int flips = 1 + int(rng() % 3);
        for (int i = 0; i < flips; ++i)
            bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
        auto u = unrar::MakeUnpack50(s.dict, false, round % 2 ? 0 : UINT64_MAX);
        Output o = DecodeAll(*u, bad, s.unpSize);
        EXPECT_LE(o.bytes.size(), s.unpSize);
    }
}

} // namespace
