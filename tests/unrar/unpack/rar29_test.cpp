// The RAR 2.9 decoder on every such entry of the reference corpora, solid chains decoded in
// order, and on damaged input: cut short, bits flipped, and the corpus's broken sets.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/unpack/Unpacker.h"
#include "libs/unrar/unpack/ppmd/PpmdH.h"
#include "libs/unrar/unrar.h"
#include "tests/unrar/Helpers.h"
#include "tests/unrar/unpack/CorpusEntries.h"

using namespace unrartest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool PpmdBuiltIn()
{
    unrar::PpmdH model;
    return model.Reset(1 << 20, 6);
}

const std::vector<std::string> kRar29Formats = {"unpack 2.9", "unpack 3.6", "2.0/2.9"};

bool IsRar29(const unrar::Entry &e) { return (e.unpVer == 29 || e.unpVer == 36) && !e.stored(); }

struct Result {
    int code = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
};

Result Decode(unrar::Unpacker &u, unrar::Source &src, uint64_t unpSize, bool solid)
{
    Result res;
    res.code = u.Begin(&src, unpSize, solid);
    bool end = false;
    while (!res.code && !end) {
        const uint8_t *data = nullptr;
        size_t len = 0;
        res.code = u.Next(data, len, end);
        if (len) {
            res.crc = unrar::Crc32(res.crc, data, len);
            res.size += len;
        }
    }
    return res;
}

class MemorySource : public unrar::Source {
public:
    explicit MemorySource(const std::vector<uint8_t> &b) : bytes_(b) {}
    int Read(void *buf, size_t len, size_t &got) override
    {
        got = std::min(len, bytes_.size() - at_);
        if (got)
            memcpy(buf, bytes_.data() + at_, got);
        at_ += got;
        return 0;
    }

private:
    const std::vector<uint8_t> &bytes_;
    size_t at_ = 0;
};

std::vector<uint8_t> PackedBytes(unrar::Archive &arc, uint64_t index)
{
    EntrySource src(arc, index);
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    for (;;) {
        size_t got = 0;
        if (src.Read(buf, sizeof buf, got) || got == 0)
            return out;
        out.insert(out.end(), buf, buf + got);
    }
}

TEST(Unpack29, CorpusEntriesDecodeToTheirChecksums)
{
    std::vector<std::string> dirs = CorpusDirs();
    if (dirs.empty())
        GTEST_SKIP() << "the reference corpus is not beside the project";
    const bool ppmd = PpmdBuiltIn();
    int checked = 0, needPpmd = 0;
    for (const std::string &dir : dirs) {
        for (const std::string &set : CorpusSets(dir, "ok", kRar29Formats)) {
            std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(4 << 20);
            ASSERT_TRUE(u);
            bool chainBroken = false;
            int walk = ForEachEntry(set, [&](unrar::Archive &arc, uint64_t index, const unrar::Entry &e) {
                if (!e.hasData() || !IsRar29(e))
                    return;
                if (!e.solid)
                    chainBroken = false;
                if (e.encrypted || chainBroken) {
                    chainBroken = true;
                    return;
                }
                EntrySource src(arc, index);
                Result r = Decode(*u, src, e.unpSizeUnknown ? unrar::kUnknownSize : e.unpSize, e.solid);
                std::string what = set + ": " + e.name;
                if (!ppmd && r.code == ERAR_UNKNOWN_FORMAT) {
                    // PPMd blocks wait for the model; the rest of a solid chain with them.
                    ++needPpmd;
                    chainBroken = true;
                    return;
                }
                EXPECT_EQ(r.code, 0) << what;
                EXPECT_EQ(r.size, e.unpSize) << what;
                if (e.hasCrc) {
                    EXPECT_EQ(r.crc, e.crc) << what;
                }
                ++checked;
            });
            EXPECT_EQ(walk, 0) << set;
        }
    }
    EXPECT_GT(checked, 0);
    if (needPpmd)
        GTEST_SKIP() << needPpmd << " entries need the PPMd model, which this build does not have yet; "
                     << checked << " others decoded exactly";
}

// The packed entries of one set, in order, with their sizes and checksums.
struct PackedEntry {
    std::vector<uint8_t> packed;
    uint64_t unpSize = 0;
    uint32_t crc = 0;
    bool solid = false;
};

std::vector<PackedEntry> PackedEntries(const std::string &setName)
{
    std::vector<PackedEntry> out;
    for (const std::string &dir : CorpusDirs())
        ForEachEntry(dir + "/" + setName, [&](unrar::Archive &arc, uint64_t index, const unrar::Entry &e) {
            if (e.hasData() && IsRar29(e) && !e.encrypted)
                out.push_back({PackedBytes(arc, index), e.unpSize, e.crc, e.solid});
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
        MemorySource src(chain[i].packed);
        Result r = Decode(*u, src, chain[i].unpSize, chain[i].solid);
        EXPECT_EQ(r.code, 0) << i;
        EXPECT_EQ(r.crc, chain[i].crc) << i;
        MemorySource empty(nothing);
        Result e = Decode(*u, empty, 0, true);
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
    const PackedEntry &e = entries[0];
    std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(4 << 20);
    MemorySource src(e.packed);
    ASSERT_EQ(u->Begin(&src, e.unpSize, false), 0);
    size_t blocks = 0, largest = 0;
    for (bool end = false; !end;) {
        const uint8_t *data;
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
    for (const char *name : {"rar29-copy-from-ahead.bin", "rar29-table-after-failed-build.bin"}) {
        std::string bytes = ReadFile(dir + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
}

// The corpus's broken sets end, with or without an error, without reading out of bounds.
TEST(Unpack29, DamagedSetsEndCleanly)
{
    for (const std::string &dir : CorpusDirs())
        for (const std::string &set : CorpusSets(dir, "must-fail", kRar29Formats)) {
            std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(4 << 20);
            ForEachEntry(set, [&](unrar::Archive &arc, uint64_t index, const unrar::Entry &e) {
                if (!e.hasData() || !IsRar29(e) || e.encrypted)
                    return;
                EntrySource src(arc, index);
                Result r = Decode(*u, src, e.unpSizeUnknown ? unrar::kUnknownSize : e.unpSize, e.solid);
                if (r.code == 0) {
                    EXPECT_EQ(r.size, e.unpSize) << set << ": " << e.name;
                }
            });
        }
}

struct Sample {
    std::vector<uint8_t> packed;
    uint64_t unpSize = 0;
    uint32_t crc = 0;
};

// The first non-solid entry of `setName` that this build decodes (PPMd blocks need the model).
Sample LoadSample(const std::string &setName)
{
    Sample s;
    for (const std::string &dir : CorpusDirs())
        ForEachEntry(dir + "/" + setName, [&](unrar::Archive &arc, uint64_t index, const unrar::Entry &e) {
            if (!s.packed.empty() || !e.hasData() || !IsRar29(e) || e.solid || e.encrypted)
                return;
            Sample c;
            c.packed = PackedBytes(arc, index);
            c.unpSize = e.unpSize;
            c.crc = e.crc;
            MemorySource src(c.packed);
            std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(4 << 20);
            Result whole = Decode(*u, src, c.unpSize, false);
            if (whole.code == ERAR_UNKNOWN_FORMAT && !PpmdBuiltIn())
                return;
            EXPECT_EQ(whole.code, 0) << setName;
            EXPECT_EQ(whole.crc, c.crc) << setName;
            s = std::move(c);
        });
    return s;
}

// Damaged copies of a stream end with an error or with exactly the entry's size, in time.
Result ExpectCleanEnd(const std::vector<uint8_t> &bytes, const Sample &s, const std::string &what)
{
    static std::unique_ptr<unrar::Unpacker> u = unrar::MakeUnpack29(4 << 20);
    MemorySource src(bytes);
    Result r = Decode(*u, src, s.unpSize, false);
    if (r.code == 0) {
        EXPECT_EQ(r.size, s.unpSize) << what;
    } else {
        EXPECT_LE(r.size, s.unpSize) << what;
    }
    return r;
}

class Unpack29Damage : public testing::TestWithParam<const char *> {};

TEST_P(Unpack29Damage, TruncationsAndBitFlipsEndCleanly)
{
    Sample s = LoadSample(GetParam());
    if (s.packed.empty())
        GTEST_SKIP() << GetParam() << " is not in the corpus, or needs the PPMd model this build lacks";
    size_t step = std::max<size_t>(1, s.packed.size() / 1500);
    for (size_t n = 0; n < s.packed.size(); n += step) {
        std::vector<uint8_t> cut(s.packed.begin(), s.packed.begin() + ptrdiff_t(n));
        Result r = ExpectCleanEnd(cut, s, "cut at " + std::to_string(n));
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

} // namespace
