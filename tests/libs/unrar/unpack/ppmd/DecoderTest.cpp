// PPMd variant H on the text blocks of real RAR 2.9 entries. A small stand-in for the RAR 2.9
// decoder's PPM mode drives the model: block headers, the escape commands and a window for the
// matches they carry. Entries that switch to LZ blocks end where the switch is.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "libs/unrar/Archive.h"
#include "libs/unrar/Bytes.h"
#include "libs/unrar/crypt/EntryData.h"
#include "libs/unrar/unpack/BitReader.h"
#include "libs/unrar/unpack/ppmd/PpmdH.h"
#include "tests/libs/unrar/unpack/CorpusEntries.h"
#include "tests/libs/unrar/unpack/ppmd/PpmdSupport.h"
#include "tests/support/Corpus.h"

namespace {

using namespace ppmdtest;
using unrar::BitReader;
using unrar::PpmdH;

const std::string kCorpus = testsupport::CorpusRoot();

struct EntryResult {
    std::string archive;
    std::string name;
    End end = End::Bad;
    bool crcOk = false;
    std::vector<uint8_t> bytes; // what the entry decoded to, as far as it went
    uint64_t size = 0;
};

bool IsPpmCandidate(const unrar::Entry& e, bool havePassword)
{
    return e.kind == unrar::Kind::File && !e.stored() && (!e.encrypted || havePassword) &&
           (e.unpVer == 29 || e.unpVer == 36) && !(e.flags & RHDF_SPLITBEFORE);
}

// The entry's packed bytes, decrypted when it is encrypted.
std::vector<uint8_t> PackedBytes(unrar::Archive& arc, uint64_t index)
{
    std::unique_ptr<unrar::Source> reader = unrar::crypt::OpenEntryData(arc, index);
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    for (;;) {
        size_t got = 0;
        if (reader->Read(buf, sizeof buf, got) || got == 0)
            break;
        bytes.insert(bytes.end(), buf, buf + got);
    }
    return bytes;
}

// Decodes one entry's packed bytes through PPM mode, on `mode`'s model and window.
EntryResult DecodeEntry(PpmMode& mode, std::vector<uint8_t>& window, const std::vector<uint8_t>& packed,
                        const unrar::Entry& e, uint32_t crc)
{
    BytesSource src(packed);
    BitReader in;
    in.Reset(&src);
    EntryResult r;
    r.name = e.name;
    r.size = e.unpSize;
    size_t before = e.solid ? window.size() : 0;
    mode.packedBits = uint64_t(packed.size()) * 8;
    r.end = mode.Run(in, e.unpSize, window, e.solid);
    r.bytes.assign(window.begin() + long(before), window.end());
    r.crcOk =
        r.end == End::Complete && r.bytes.size() == e.unpSize && unrar::Crc32(0, r.bytes.data(), r.bytes.size()) == crc;
    return r;
}

// Every RAR 2.9 entry of the archive whose solid run starts with a PPM block, decoded in order.
std::vector<EntryResult> DecodeArchive(const std::string& path, const std::string& password)
{
    std::vector<EntryResult> results;
    unrar::Archive arc;
    if (arc.Open(path))
        return results;
    if (!password.empty())
        arc.keys.SetPassword(password.c_str());
    PpmMode mode;
    std::vector<uint8_t> window;
    bool runUsable = false; // every entry of this solid run so far went through PPM mode
    for (uint64_t i = 0; !arc.Fetch(i); ++i) {
        const unrar::Entry& e = arc.At(i);
        if (!IsPpmCandidate(e, !password.empty())) {
            runUsable = false;
            continue;
        }
        if (e.solid && !runUsable)
            continue;
        std::vector<uint8_t> packed = PackedBytes(arc, i);
        if (!e.solid && (packed.empty() || !(packed[0] & 0x80))) {
            runUsable = false;
            continue;
        }
        uint32_t crc = e.crc;
        unrar::crypt::KeyChecksums(arc.keys, e, crc, nullptr);
        EntryResult r = DecodeEntry(mode, window, packed, e, crc);
        r.archive = path.substr(path.find_last_of('/') + 1);
        runUsable = r.crcOk;
        results.push_back(std::move(r));
    }
    return results;
}

bool HaveCorpus()
{
    struct stat st;
    return stat((kCorpus + "/rar/MANIFEST.md").c_str(), &st) == 0;
}

#define REQUIRE_CORPUS()                                                                                               \
    do {                                                                                                               \
        if (!HaveCorpus()) {                                                                                           \
            if (getenv("CI"))                                                                                          \
                FAIL() << "the RAR corpus is missing at " << kCorpus;                                                  \
            GTEST_SKIP() << "no corpus at " << kCorpus;                                                                \
        }                                                                                                              \
    } while (0)

// Every entry that stays in PPM mode is byte-exact (CRC), solid runs without a model reset
// included; an entry that switches to LZ is right up to the switch.
TEST(PpmdH, DecodesEveryPpmEntryOfBothCorpora)
{
    REQUIRE_CORPUS();
    int checked = 0, left = 0, refused = 0;
    std::vector<uint8_t> html; // a page that the LZ-switching entries repeat over and over
    std::vector<EntryResult> switching;
    std::vector<unpacktest::CorpusSet> sets;
    for (const std::string& dir : unpacktest::CorpusDirs())
        for (const unpacktest::CorpusSet& set : unpacktest::ListSets(dir))
            sets.push_back(set);
    ASSERT_GT(sets.size(), 100u);
    for (const unpacktest::CorpusSet& set : sets) {
        const std::string encrypted = "encrypted:";
        const std::string password = set.expect.rfind(encrypted, 0) == 0 ? set.expect.substr(encrypted.size()) : "";
        const bool mustFail = set.expect == "must-fail";
        for (EntryResult& r : DecodeArchive(set.Path(), password)) {
            SCOPED_TRACE(r.archive + " | " + r.name);
            printf("%s | %s: %s, %zu of %llu bytes%s\n", r.archive.c_str(), r.name.c_str(), EndName(r.end),
                   r.bytes.size(), (unsigned long long)r.size, r.crcOk ? ", CRC ok" : "");
            if (mustFail) {
                // Damaged on purpose: refused, or at least not passed off as right.
                EXPECT_FALSE(r.crcOk);
                refused += !r.crcOk;
                continue;
            }
            EXPECT_TRUE(r.end == End::LeavesPpm || r.crcOk) << EndName(r.end);
            checked += r.crcOk;
            left += r.end == End::LeavesPpm;
            if (r.crcOk && r.name == "LibarchiveAddingTest.html")
                html = r.bytes;
            if (r.end == End::LeavesPpm)
                switching.push_back(std::move(r));
        }
    }
    printf("entries fully checked: %d; entries that leave PPM mode: %d; damaged entries refused: %d\n", checked, left,
           refused);
    EXPECT_GE(checked, 23) << "the corpus holds at least 23 entries in PPM mode throughout";
    ASSERT_FALSE(html.empty());
    ASSERT_FALSE(switching.empty());
    for (const EntryResult& r : switching) {
        SCOPED_TRACE(r.archive + " | " + r.name);
        ASSERT_EQ(r.name, "ppmd_lzss_conversion_test.txt");
        ASSERT_GT(r.bytes.size(), html.size());
        for (size_t i = 0; i < r.bytes.size(); ++i)
            ASSERT_EQ(r.bytes[i], html[i % html.size()]) << "at byte " << i;
    }
}

struct Sample {
    std::vector<uint8_t> packed;
    unrar::Entry entry;
    std::vector<uint8_t> expected;
};

Sample LoadSample(const std::string& archive, const std::string& name)
{
    Sample s;
    unrar::Archive arc;
    if (arc.Open(kCorpus + archive))
        return s;
    for (uint64_t i = 0; !arc.Fetch(i); ++i) {
        if (arc.At(i).name == name) {
            s.entry = arc.At(i);
            s.packed = PackedBytes(arc, i);
            break;
        }
    }
    return s;
}

// Cut short anywhere before the last byte the decoder needs, a stream is refused; it never
// yields the entry's bytes out of the zeros past its end.
TEST(PpmdH, RefusesEveryTruncation)
{
    REQUIRE_CORPUS();
    for (const char* name : {"testdir/test.txt", "LibarchiveAddingTest.html"}) {
        SCOPED_TRACE(name);
        Sample s = LoadSample("/rar/test_read_format_rar_compress_best.rar", name);
        ASSERT_FALSE(s.packed.empty());
        PpmMode mode;
        std::vector<uint8_t> window;
        EntryResult whole = DecodeEntry(mode, window, s.packed, s.entry, s.entry.crc);
        ASSERT_TRUE(whole.crcOk);
        size_t needed = size_t(mode.dataEndBits / 8) + 1;
        size_t step = needed > 400 ? 7 : 1;
        for (size_t cut = 0; cut < needed; cut += step) {
            std::vector<uint8_t> part(s.packed.begin(), s.packed.begin() + long(cut));
            EntryResult r = DecodeEntry(mode, window, part, s.entry, s.entry.crc);
            ASSERT_EQ(r.end, End::Bad) << "cut at " << cut << " of " << needed;
        }
    }
}

// Flipped bits give bytes or a refusal, never a crash or a read out of bounds (the sanitizer
// build checks that), and each run ends within the entry's size.
TEST(PpmdH, SurvivesRandomBitFlips)
{
    REQUIRE_CORPUS();
    Sample s = LoadSample("/rar/test_read_format_rar_compress_best.rar", "LibarchiveAddingTest.html");
    ASSERT_FALSE(s.packed.empty());
    std::mt19937 rng(12);
    int refused = 0, wrong = 0;
    PpmMode mode;
    std::vector<uint8_t> window;
    for (int run = 0; run < 1000; ++run) {
        std::vector<uint8_t> damaged = s.packed;
        int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f) {
            size_t bit = rng() % (damaged.size() * 8);
            damaged[bit / 8] ^= uint8_t(1u << (bit % 8));
        }
        EntryResult r = DecodeEntry(mode, window, damaged, s.entry, s.entry.crc);
        ASSERT_LE(r.bytes.size(), s.entry.unpSize);
        refused += r.end != End::Complete;
        wrong += r.end == End::Complete && !r.crcOk;
    }
    printf("1000 damaged streams: %d refused, %d decoded to wrong bytes\n", refused, wrong);
    EXPECT_GT(refused, 500);
}

// A model with less memory than the stream was packed with decodes the same bytes until its
// memory runs out; it then starts over, on a model the packer never had, and goes astray.
TEST(PpmdH, RestartsWhenItsMemoryRunsOut)
{
    REQUIRE_CORPUS();
    Sample s = LoadSample("/rar/test_read_format_rar_compress_best.rar", "LibarchiveAddingTest.html");
    ASSERT_FALSE(s.packed.empty());
    PpmMode exact;
    std::vector<uint8_t> html;
    ASSERT_TRUE(DecodeEntry(exact, html, s.packed, s.entry, s.entry.crc).crcOk);
    size_t previous = 0;
    for (uint32_t memory : {2048u, 8192u, 65536u, 262144u}) {
        SCOPED_TRACE(std::to_string(memory) + " bytes");
        PpmMode mode;
        mode.memoryOverride = memory;
        std::vector<uint8_t> window;
        EntryResult r = DecodeEntry(mode, window, s.packed, s.entry, s.entry.crc);
        EXPECT_FALSE(r.crcOk);
        size_t same = 0;
        while (same < r.bytes.size() && r.bytes[same] == html[same])
            ++same;
        EXPECT_GT(same, previous) << "more memory lasts longer";
        EXPECT_LT(same, html.size());
        previous = same;
    }
}

TEST(PpmdH, TakesOnlyTheParametersItCanModel)
{
    struct Case {
        uint32_t memory;
        int order;
        bool ok;
    } cases[] = {
        {1u << 20, 2, true},  {256u << 20, 64, true}, {1u << 20, 255, true}, {2048, 8, true}, {1u << 20, 1, false},
        {1u << 20, 0, false}, {1u << 20, 256, false}, {2047, 8, false},      {0, 8, false},
    };
    std::vector<uint8_t> zeros(64, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.memory) + " bytes, order " + std::to_string(c.order));
        PpmdH model;
        EXPECT_FALSE(model.Ready());
        EXPECT_EQ(model.Reset(c.memory, c.order), c.ok);
        EXPECT_EQ(model.Ready(), c.ok);
        BytesSource src(zeros);
        BitReader in;
        in.Reset(&src);
        model.StartDecoder(in);
        if (!c.ok) {
            EXPECT_EQ(model.DecodeByte(in), -1);
        }
    }
    // A model that refused a byte stays refused until it is reset.
    PpmdH model;
    ASSERT_TRUE(model.Reset(1u << 20, 8));
    std::vector<uint8_t> ones(8, 0xff);
    BytesSource src(ones);
    BitReader in;
    in.Reset(&src);
    model.StartDecoder(in);
    int c = 0;
    for (int i = 0; i < 100 && c >= 0; ++i)
        c = model.DecodeByte(in);
    EXPECT_EQ(c, -1);
    EXPECT_FALSE(model.Ready());
    in.Reset(&src);
    model.StartDecoder(in);
    EXPECT_EQ(model.DecodeByte(in), -1);
}

} // namespace
