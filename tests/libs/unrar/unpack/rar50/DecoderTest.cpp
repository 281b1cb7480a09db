// The RAR 5 decoder: every RAR 5 entry of the shared corpus against its header's checksum, the
// damaged sets, truncated and bit-flipped streams, and streams written symbol by symbol for what
// the corpus does not hold (filters across the window's wrap, far distances, solid entries).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/unpack/rar50/Filters50.h"
#include "libs/unrar/unpack/rar50/Unpack50.h"
#include "libs/unrar/unrar.h"
#include "tests/libs/unrar/unpack/CorpusEntries.h"
#include "tests/libs/unrar/unpack/Rar5Stream.h"
#include "tests/support/Files.h"

using namespace unpacktest;
using unrar::Algorithm;

namespace {

bool IsRar5(Algorithm a) { return a == Algorithm::V50 || a == Algorithm::V70; }

// Both ways of running: the symbols on a second thread for every entry, and never.
struct Mode {
    const char* name;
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

struct Output {
    int code = 0;
    std::vector<uint8_t> bytes;
};

Output DecodeAll(unrar::Unpacker& u, const std::vector<uint8_t>& stream, uint64_t unpSize, bool solid = false,
                 size_t chunk = 1 << 20)
{
    Output o;
    MemorySource src(stream, chunk);
    o.code = u.Begin(&src, unpSize, solid);
    while (o.code == 0) {
        const uint8_t* data;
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

Sample LoadSample(const std::string& set, const std::string& name)
{
    Sample s;
    unrar::Archive arc;
    if (arc.Open(set))
        return s;
    for (uint64_t i = 0; arc.Fetch(i) == 0; ++i) {
        unrar::Entry& e = arc.At(i);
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

std::string CorpusDir(const char* name)
{
    for (const std::string& d : CorpusDirs())
        if (d.size() >= strlen(name) && d.compare(d.size() - strlen(name), std::string::npos, name) == 0)
            return d;
    return "";
}

TEST(Unpack50Corpus, EveryEntryMatchesItsChecksum)
{
    auto dirs = CorpusDirs();
    if (dirs.empty())
        GTEST_SKIP() << "no corpus beside the project";
    for (const Mode& mode : kModes) {
        size_t decoded = 0;
        for (const std::string& dir : dirs) {
            for (const CorpusSet& set : ListSets(dir)) {
                if (set.format.rfind("RAR5", 0) != 0 || (set.expect != "ok" && set.expect.rfind("encrypted:", 0) != 0))
                    continue;
                SetOutcome out = DecodeSet(set.Path(), IsRar5, MakerFor(mode.threadFrom));
                for (const EntryOutcome& e : out.entries) {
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
    for (const std::string& dir : dirs)
        for (const CorpusSet& set : ListSets(dir)) {
            if (set.expect != "must-fail")
                continue;
            for (const Mode& mode : kModes) {
                SetOutcome out = DecodeSet(set.Path(), IsRar5, MakerFor(mode.threadFrom));
                (void)out; // any code will do, as long as it ends (the sanitizers watch the rest)
            }
        }
}

// The packed streams of a RAR 5 file's entries found without trusting its headers (no checksums
// checked, sizes taken as they are), so that damaged sets our header walk refuses still reach the
// decoder.
struct RawStream {
    std::vector<uint8_t> packed;
    uint64_t unpSize = 0, dict = 0;
    bool v70 = false;
};

std::vector<RawStream> RawStreams(const std::string& path)
{
    std::vector<RawStream> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::vector<uint8_t> b;
    uint8_t buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        b.insert(b.end(), buf, buf + n);
    fclose(f);
    if (b.size() < 8 || memcmp(b.data(), "Rar!\x1a\x07\x01\x00", 8) != 0)
        return out;
    size_t i = 8;
    bool bad = false;
    auto vint = [&](size_t& at) {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= b.size()) {
                bad = true;
                return v;
            }
            uint8_t c = b[at++];
            v |= uint64_t(c & 0x7f) << shift;
            if (!(c & 0x80))
                return v;
        }
        bad = true;
        return v;
    };
    while (i + 4 < b.size() && !bad) {
        size_t at = i + 4;
        uint64_t headSize = vint(at);
        size_t headEnd = at + size_t(std::min<uint64_t>(headSize, b.size()));
        uint64_t type = vint(at), flags = vint(at), dataSize = 0;
        if (flags & 1)
            vint(at);
        if (flags & 2)
            dataSize = vint(at);
        if (bad || headEnd > b.size())
            break;
        dataSize = std::min<uint64_t>(dataSize, b.size() - headEnd); // a damaged size: what is there
        if (type == 2) {
            uint64_t fileFlags = vint(at), unp = vint(at);
            vint(at); // attributes
            at += (fileFlags & 2 ? 4 : 0) + (fileFlags & 4 ? 4 : 0);
            uint64_t comp = vint(at);
            if (!bad && ((comp >> 7) & 7) && (comp & 0x3f) <= 1) {
                RawStream r;
                r.packed.assign(b.begin() + long(headEnd), b.begin() + long(headEnd + dataSize));
                r.v70 = (comp & 0x3f) == 1;
                r.dict = uint64_t(0x20000) << ((comp >> 10) & (r.v70 ? 0x1f : 0x0f));
                r.unpSize = std::min<uint64_t>(unp, 16 << 20); // enough for these small sets
                out.push_back(std::move(r));
            }
        }
        i = headEnd + size_t(dataSize);
    }
    return out;
}

// Every compressed stream of the damaged RAR 5 sets, fed straight to the decoder, headers or not.
TEST(Unpack50Corpus, DamagedSetsStreamsEndCleanly)
{
    auto dirs = CorpusDirs();
    if (dirs.empty())
        GTEST_SKIP() << "no corpus beside the project";
    size_t streams = 0;
    for (const std::string& dir : dirs)
        for (const CorpusSet& set : ListSets(dir)) {
            if (set.expect != "must-fail")
                continue;
            for (const RawStream& r : RawStreams(set.Path())) {
                if (r.dict > (uint64_t(1) << 32))
                    continue; // a dictionary we would not be given
                for (const Mode& mode : kModes) {
                    auto u = unrar::MakeUnpack50(r.dict, r.v70, mode.threadFrom);
                    Output o = DecodeAll(*u, r.packed, r.unpSize);
                    EXPECT_LE(o.bytes.size(), r.unpSize) << set.name;
                }
                ++streams;
            }
        }
    EXPECT_GT(streams, 0u);
    printf("%zu streams of damaged sets\n", streams);
}

// Damaged sets whose RAR 5 data does reach the decoder: the damage must be reported.
TEST(Unpack50Corpus, DamagedStreamsAreReported)
{
    std::string dir = CorpusDir("/rar");
    if (dir.empty())
        GTEST_SKIP() << "no corpus beside the project";
    for (const char* name : {"test_read_format_rar5_bad_tables.rar", "test_read_format_rar5_loop_bug.rar"}) {
        SetOutcome out = DecodeSet(dir + "/" + name, IsRar5, MakerFor(UINT64_MAX));
        bool reported = out.walkError != 0;
        for (const EntryOutcome& e : out.entries)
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
    for (auto [set, name] : {std::pair<const char*, const char*>{"test_read_format_rar5_compressed.rar", "test.bin"},
                             {"test_read_format_rar5_arm.rar", "test.bin"},
                             {"test_read_format_rar5_multiple_files.rar", "test1.bin"}}) {
        Sample s = LoadSample(dir + "/" + set, name);
        if (!s.packed.empty())
            out.push_back(std::move(s));
    }
    return out;
}

// A cut stream fails, and what it handed out before is the start of the entry: nothing decoded
// from past the cut comes out.
TEST(Unpack50Damage, EveryTruncationFailsWithoutWrongBytes)
{
    auto samples = DamageSamples();
    if (samples.empty())
        GTEST_SKIP() << "no corpus beside the project";
    for (const Sample& s : samples) {
        Output whole = DecodeAll(*unrar::MakeUnpack50(s.dict, false), s.packed, s.unpSize);
        ASSERT_EQ(whole.code, 0);
        ASSERT_EQ(unrar::Crc32(0, whole.bytes.data(), whole.bytes.size()), s.crc);
        size_t step = std::max<size_t>(1, s.packed.size() / 2000);
        for (size_t cut = 0; cut < s.packed.size(); cut += step) {
            std::vector<uint8_t> part(s.packed.begin(), s.packed.begin() + long(cut));
            for (const Mode& mode : kModes) {
                auto u = unrar::MakeUnpack50(s.dict, false, mode.threadFrom);
                Output o = DecodeAll(*u, part, s.unpSize);
                EXPECT_NE(o.code, 0) << "cut " << cut << " " << mode.name;
                ASSERT_LE(o.bytes.size(), whole.bytes.size());
                EXPECT_TRUE(std::equal(o.bytes.begin(), o.bytes.end(), whole.bytes.begin()))
                    << "cut " << cut << " " << mode.name;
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
        const Sample& s = samples[size_t(round) % samples.size()];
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

namespace {

std::vector<uint8_t> Noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = uint8_t(rng());
    return v;
}

// The packer's side of each filter, for data it can invert exactly.
void DoDelta(std::vector<uint8_t>& data, size_t from, size_t n, int channels)
{
    std::vector<uint8_t> out;
    for (int ch = 0; ch < channels; ++ch) {
        uint8_t prev = 0;
        for (size_t i = size_t(ch); i < n; i += size_t(channels)) {
            out.push_back(uint8_t(prev - data[from + i]));
            prev = data[from + i];
        }
    }
    std::copy(out.begin(), out.end(), data.begin() + long(from));
}

// Puts CALL (and JMP) opcodes with targets inside the 16 MiB space into `data` at random places
// (and no other such bytes), and turns their targets absolute as the packer does. Returns the
// data as it was before that turn.
std::vector<uint8_t> DoX86(std::vector<uint8_t>& data, uint64_t fileOffset, bool jumps, uint32_t seed)
{
    constexpr uint32_t kSpace = 0x1000000;
    std::mt19937 rng(seed);
    for (uint8_t& b : data)
        if (b == 0xe8 || b == 0xe9)
            b = 0x90;
    std::vector<uint8_t> original = data;
    for (size_t at = 0; at + 5 <= data.size(); at += 5 + rng() % 12) {
        uint32_t here = uint32_t((fileOffset + at + 1) % kSpace);
        uint32_t rel = uint32_t(rng() % (kSpace + here)) - here; // -here .. kSpace-1
        uint32_t abs = int32_t(rel) < int32_t(kSpace - here) ? rel + here : rel - kSpace;
        original[at] = data[at] = jumps && (rng() & 1) ? 0xe9 : 0xe8;
        memcpy(&original[at + 1], &rel, 4);
        memcpy(&data[at + 1], &abs, 4);
    }
    return original;
}

void DoArm(std::vector<uint8_t>& data, size_t from, size_t n, uint64_t fileOffset)
{
    for (size_t at = 0; at + 3 < n; at += 4) {
        uint8_t* p = data.data() + from + at;
        if (p[3] != 0xeb)
            continue;
        uint32_t t = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        t += uint32_t(fileOffset + at) / 4;
        p[0] = uint8_t(t);
        p[1] = uint8_t(t >> 8);
        p[2] = uint8_t(t >> 16);
    }
}

TEST(Unpack50Filters, UndoWhatThePackerDid)
{
    using unrar::rar50::Filter;
    using unrar::rar50::FilterType;
    for (uint64_t fileOffset : {uint64_t(0), uint64_t(12345), uint64_t(0xfffff0), uint64_t(5) << 32}) {
        std::vector<uint8_t> plain = Noise(70000, 3);
        for (size_t i = 3; i < plain.size(); i += 4)
            if (i % 12 == 3)
                plain[i] = 0xeb; // some BL instructions
        struct Case {
            FilterType type;
            int channels;
        };
        for (Case c : {Case{FilterType::Delta, 1}, Case{FilterType::Delta, 3}, Case{FilterType::Delta, 32},
                       Case{FilterType::E8, 0}, Case{FilterType::E8E9, 0}, Case{FilterType::Arm, 0}}) {
            std::vector<uint8_t> original = plain;
            std::vector<uint8_t> packed = original;
            if (c.type == FilterType::Delta)
                DoDelta(packed, 0, packed.size(), c.channels);
            else if (c.type == FilterType::Arm)
                DoArm(packed, 0, packed.size(), fileOffset);
            else
                original = DoX86(packed, fileOffset, c.type == FilterType::E8E9, 9);
            Filter f;
            f.length = uint32_t(packed.size());
            f.type = c.type;
            f.channels = uint8_t(c.channels);
            std::vector<uint8_t> scratch;
            const uint8_t* out = unrar::rar50::UndoFilter(f, packed.data(), scratch, fileOffset);
            EXPECT_EQ(std::vector<uint8_t>(out, out + f.length), original) << int(c.type) << " at " << fileOffset;
        }
    }
}

// A stream made here: what it must decode to, or the code it must end with.
struct StreamCase {
    const char* name = "";
    std::vector<uint8_t> stream;
    std::vector<uint8_t> expected;
    uint64_t unpSize = unrar::kUnknownSize;
    uint64_t dict = 128 * 1024; // the smallest dictionary: a window of 256 KiB
    bool v70 = false;
    int code = 0;
};

// Literals of `data`, with long stretches sent as matches of earlier bytes where they repeat.
void PutData(Rar5Stream& s, const std::vector<uint8_t>& data, size_t from, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        s.Literal(data[from + i]);
}

std::vector<StreamCase> StreamCases()
{
    std::vector<StreamCase> cases;
    const size_t kWindow = 256 * 1024;
    {
        // Matches of every kind, a block without tables, short and far distances.
        StreamCase c;
        c.name = "matches";
        Rar5Stream s;
        s.Literals(Noise(5000, 1));
        s.Match(10, 1);      // a run of one byte
        s.Match(300, 7);     // overlapping copy
        s.Match(4098, 4000); // the longest length slot, with the distance bonus
        s.Repeat(1, 50);     // distance 7 again
        s.Repeat(0, 4097);
        s.Again();
        s.EndBlock(false);
        s.Repeat(2, 9);
        s.Match(2, 2);
        s.Repeat(3, 3);
        s.EndBlock(true);
        s.Match(20, 9000);
        c.stream = s.Finish();
        c.expected = s.Window();
        cases.push_back(c);
    }
    {
        // Distances across the window's wrap and of the whole window, then the size known.
        StreamCase c;
        c.name = "wrap";
        Rar5Stream s;
        s.Literals(Noise(kWindow - 100, 2));
        s.Match(3000, 200000); // writes across the end of the window
        s.Match(500, 3000);    // reads across it
        s.Match(4000, kWindow);
        s.Literals(Noise(1000, 3));
        c.stream = s.Finish();
        c.expected = s.Window();
        c.unpSize = c.expected.size();
        cases.push_back(c);
    }
    {
        // A filter across the wrap and one longer than the whole window.
        StreamCase c;
        c.name = "filters across the wrap";
        Rar5Stream s;
        size_t f1 = kWindow - 5000, n1 = 20000;
        size_t f2 = kWindow * 2, n2 = kWindow * 3 + 17;
        std::vector<uint8_t> plain = Noise(kWindow * 6, 4);
        for (size_t i = f2 + 3; i < f2 + n2; i += 8)
            plain[i] = 0xeb; // BL instructions
        std::vector<uint8_t> packed = plain;
        DoDelta(packed, f1, n1, 4);
        DoArm(packed, f2, n2, f2);
        PutData(s, packed, 0, f1 - 100);
        s.Filter(100, uint32_t(n1), 0, 4);
        PutData(s, packed, f1 - 100, f2 - (f1 - 100));
        s.Filter(0, uint32_t(n2), 3);
        PutData(s, packed, f2, packed.size() - f2);
        c.stream = s.Finish();
        c.expected = plain;
        c.unpSize = plain.size();
        cases.push_back(c);
    }
    {
        StreamCase c;
        c.name = "empty entry";
        c.unpSize = 0;
        cases.push_back(c);
    }
    {
        // The stream goes on after the entry's size: the entry stops there.
        StreamCase c;
        c.name = "stops at its size";
        Rar5Stream s;
        s.Literals(Noise(1000, 5));
        s.Match(100, 1000);
        c.stream = s.Finish();
        c.expected = std::vector<uint8_t>(s.Window().begin(), s.Window().begin() + 1050);
        c.unpSize = 1050;
        cases.push_back(c);
    }
    {
        StreamCase c;
        c.name = "v70 tables";
        c.v70 = true;
        Rar5Stream s(true);
        s.Literals(Noise(300000, 6));
        s.Match(100, 299000);
        c.stream = s.Finish();
        c.expected = s.Window();
        c.dict = 1 << 20;
        cases.push_back(c);
    }
    // Damage.
    auto bad = [&](const char* name, auto build, uint64_t unpSize = unrar::kUnknownSize, bool v70 = false) {
        StreamCase c;
        c.name = name;
        Rar5Stream s(v70);
        build(s);
        c.stream = s.Finish();
        c.unpSize = unpSize;
        c.v70 = v70;
        c.code = ERAR_BAD_DATA;
        cases.push_back(c);
    };
    bad("distance before the start", [](Rar5Stream& s) {
        s.Literals(Noise(100, 7));
        s.Match(5, 101);
    });
    bad("distance beyond the window", [&](Rar5Stream& s) {
        s.Literals(Noise(kWindow + 10, 8));
        s.Match(5, kWindow + 1);
    });
    bad("repeat of a distance never set", [](Rar5Stream& s) {
        s.Literals(Noise(100, 9));
        s.Repeat(2, 5);
    });
    bad(
        "v70 distance beyond 4 GiB",
        [](Rar5Stream& s) {
            s.Literals(Noise(100, 10));
            s.Match(5, uint64_t(1) << 33);
        },
        unrar::kUnknownSize, true);
    bad(
        "filter past the entry",
        [](Rar5Stream& s) {
            s.Filter(0, 200, 1);
            s.Literals(Noise(100, 11));
        },
        100);
    bad("overlapping filters", [](Rar5Stream& s) {
        s.Filter(0, 200, 1);
        s.Filter(100, 200, 1);
        s.Literals(Noise(500, 12));
    });
    bad("unknown filter type", [](Rar5Stream& s) {
        s.Filter(0, 200, 5);
        s.Literals(Noise(500, 13));
    });
    bad("filter longer than 4 MiB", [](Rar5Stream& s) {
        s.Filter(0, 0x400001, 1);
        s.Literals(Noise(500, 14));
    });
    bad(
        "stream shorter than the entry", [](Rar5Stream& s) { s.Literals(Noise(500, 15)); }, 501);
    return cases;
}

TEST(Unpack50Streams, DecodeOrFailAsWritten)
{
    for (const StreamCase& c : StreamCases()) {
        for (const Mode& mode : kModes)
            for (size_t chunk : {size_t(1) << 20, size_t(7)}) {
                if (chunk == 7 && c.stream.size() > 200000)
                    continue;
                auto u = unrar::MakeUnpack50(c.dict, c.v70, mode.threadFrom);
                Output o = DecodeAll(*u, c.stream, c.unpSize, false, chunk);
                EXPECT_EQ(o.code, c.code) << c.name << " " << mode.name;
                if (c.code == 0) {
                    EXPECT_TRUE(o.bytes == c.expected)
                        << c.name << " " << mode.name << ": " << o.bytes.size() << " bytes of " << c.expected.size();
                }
            }
    }
}

// Solid entries carry the window, the tables and the repeat distances; a block of the next entry
// without tables uses the ones before.
TEST(Unpack50Streams, SolidEntriesContinueTheStream)
{
    for (const Mode& mode : kModes) {
        std::vector<std::vector<uint8_t>> streams, expected;
        Rar5Stream s;
        auto entry = [&](bool nextTables) {
            size_t before = 0;
            for (const auto& e : expected)
                before += e.size();
            expected.emplace_back(s.Window().begin() + long(before), s.Window().end());
            streams.push_back(s.Finish(nextTables));
        };
        s.Literals(Noise(300000, 20));
        s.Match(1000, 123456);
        entry(false);
        s.Repeat(0, 40); // the distance of the entry before
        s.Again();
        s.Match(500, 200000); // into the entry before
        s.EndBlock(true);
        s.Literals(Noise(10, 21));
        entry(false);
        s.Repeat(1, 3);
        entry(true);
        auto u = unrar::MakeUnpack50(128 * 1024, false, mode.threadFrom);
        for (size_t i = 0; i < streams.size(); ++i) {
            Output o = DecodeAll(*u, streams[i], expected[i].size(), i > 0);
            EXPECT_EQ(o.code, 0) << mode.name << " entry " << i;
            EXPECT_TRUE(o.bytes == expected[i]) << mode.name << " entry " << i;
        }
        // An entry whose bytes were all taken may be followed without asking for its end.
        {
            MemorySource first(streams[0]);
            ASSERT_EQ(u->Begin(&first, expected[0].size(), false), 0);
            uint64_t got = 0;
            while (got < expected[0].size()) {
                const uint8_t* data;
                size_t len;
                bool end;
                ASSERT_EQ(u->Next(data, len, end), 0);
                ASSERT_FALSE(end);
                got += len;
            }
            Output o = DecodeAll(*u, streams[1], expected[1].size(), true);
            EXPECT_EQ(o.code, 0) << mode.name;
            EXPECT_TRUE(o.bytes == expected[1]) << mode.name;
        }
        // A solid entry after one left unfinished cannot be decoded.
        MemorySource src(streams[0]);
        ASSERT_EQ(u->Begin(&src, expected[0].size(), false), 0);
        const uint8_t* data;
        size_t len;
        bool end;
        ASSERT_EQ(u->Next(data, len, end), 0);
        MemorySource src2(streams[1]);
        EXPECT_EQ(u->Begin(&src2, expected[1].size(), true), ERAR_BAD_DATA);
        // A fresh entry can.
        Output o = DecodeAll(*u, streams[0], expected[0].size());
        EXPECT_EQ(o.code, 0);
    }
}

// One decoder through entries of very different sizes, as an archive's handle uses it: its read
// buffer, token arrays and window start at what a small entry needs and must grow, keeping what a
// solid successor refers to, for larger ones; a header whose size is smaller than the stream's
// data must not let the data run past them.
TEST(Unpack50Streams, BuffersFollowTheEntrySizes)
{
    struct Entry {
        const char* name;
        std::vector<uint8_t> stream, expected;
        uint64_t unpSize;
        bool solid;
    };
    std::vector<Entry> entries;
    auto add = [&](const char* name, Rar5Stream& s, std::vector<uint8_t> expected, bool solid) {
        uint64_t size = expected.size();
        entries.push_back({name, s.Finish(), std::move(expected), size, solid});
    };
    {
        Rar5Stream s;
        std::vector<uint8_t> plain = Noise(300, 40), packed = plain;
        DoDelta(packed, 0, plain.size(), 3);
        s.Filter(0, uint32_t(plain.size()), 0, 3);
        PutData(s, packed, 0, packed.size());
        add("small, filtered", s, plain, false);
    }
    {
        // Packed bytes well beyond the first read buffer, a match from its far start, and a
        // longer filter than the entry before had.
        Rar5Stream s;
        std::vector<uint8_t> plain = Noise(600000, 41);
        std::vector<uint8_t> packed = plain;
        DoDelta(packed, 500000, 90000, 4);
        PutData(s, packed, 0, 500000);
        s.Filter(0, 90000, 0, 4);
        PutData(s, packed, 500000, plain.size() - 500000);
        s.Match(4000, 599000);
        std::vector<uint8_t> expected = s.Window();
        std::copy(plain.begin() + 500000, plain.begin() + 590000, expected.begin() + 500000);
        add("large, reaching far back", s, expected, false);
    }
    {
        // A small entry, then a large solid one that copies from it: the window grows past the
        // small size it started at and keeps the bytes before.
        Rar5Stream s;
        s.Literals(Noise(1000, 42));
        std::vector<uint8_t> first = s.Window();
        entries.push_back({"small, then solid", s.Finish(), first, first.size(), false});
        s.Literals(Noise(400000, 43));
        s.Match(3000, 400900);
        s.Repeat(0, 4000);
        std::vector<uint8_t> rest(s.Window().begin() + long(first.size()), s.Window().end());
        add("solid after small", s, rest, true);
    }
    {
        // The header says 1000 bytes; the last match runs 4097 bytes past them.
        Rar5Stream s;
        s.Literals(Noise(999, 44));
        s.Match(4098, 500);
        std::vector<uint8_t> expected(s.Window().begin(), s.Window().begin() + 1000);
        add("header smaller than the data", s, expected, false);
    }
    {
        Rar5Stream s;
        s.Literals(Noise(200000, 45));
        s.Match(4000, 150000);
        add("large after the short header", s, s.Window(), false);
    }
    // All entries through one decoder, and each stream on a decoder of its own.
    for (bool fresh : {false, true})
        for (const Mode& mode : kModes)
            for (size_t chunk : {size_t(1) << 20, size_t(16384), size_t(4000)}) {
                std::unique_ptr<unrar::Unpacker> u;
                for (const Entry& e : entries) {
                    if (!u || (fresh && !e.solid))
                        u = unrar::MakeUnpack50(1 << 20, false, mode.threadFrom);
                    Output o = DecodeAll(*u, e.stream, e.unpSize, e.solid, chunk);
                    const std::string what = std::string(e.name) + " " + mode.name + " chunk " + std::to_string(chunk) +
                                             (fresh ? " fresh" : " reused");
                    EXPECT_EQ(o.code, 0) << what;
                    EXPECT_TRUE(o.bytes == e.expected)
                        << what << ": " << o.bytes.size() << " bytes of " << e.expected.size();
                }
            }
}

TEST(Unpack50Streams, HandsOutLargeBlocks)
{
    Rar5Stream s;
    std::vector<uint8_t> noise = Noise(100000, 30);
    s.Literals(noise);
    for (int i = 0; i < 2000; ++i)
        s.Match(4000, 90000 - uint64_t(i) * 13);
    std::vector<uint8_t> stream = s.Finish();
    for (const Mode& mode : kModes) {
        auto u = unrar::MakeUnpack50(64 << 20, false, mode.threadFrom);
        MemorySource src(stream);
        Decoded d = DecodeEntry(*u, src, s.Window().size(), false);
        EXPECT_EQ(d.code, 0);
        EXPECT_EQ(d.size, s.Window().size());
        EXPECT_EQ(d.crc, unrar::Crc32(0, s.Window().data(), s.Window().size()));
        EXPECT_EQ(d.largestBlock, size_t(1) << 20) << mode.name;
    }
}

} // namespace

namespace {

// Hands out a stream, then fails with a read error; notes every thread that read from it.
class FailingSource : public unrar::Source {
public:
    FailingSource(const std::vector<uint8_t>& bytes, size_t failAt) : bytes_(bytes), failAt_(failAt) {}
    int Read(void* buf, size_t len, size_t& got) override
    {
        if (std::this_thread::get_id() != caller_)
            otherThread = true;
        got = 0;
        if (at_ >= failAt_)
            return ERAR_EREAD;
        got = std::min({len, size_t(4096), failAt_ - at_});
        memcpy(buf, bytes_.data() + at_, got);
        at_ += got;
        return 0;
    }
    bool otherThread = false;

private:
    const std::vector<uint8_t>& bytes_;
    size_t failAt_, at_ = 0;
    std::thread::id caller_ = std::this_thread::get_id();
};

// Packed bytes are read on the caller's thread only (reading may cross into the next volume and
// call back into the program), and a read error ends the entry with the source's own code.
TEST(Unpack50Streams, ReadsOnTheCallersThreadAndPassesItsErrors)
{
    Rar5Stream s;
    s.Literals(Noise(200000, 40));
    for (int i = 0; i < 500; ++i)
        s.Match(1000, 150000 - uint64_t(i) * 7);
    std::vector<uint8_t> stream = s.Finish();
    for (const Mode& mode : kModes) {
        for (size_t failAt : {stream.size(), stream.size() / 2, size_t(3)}) {
            auto u = unrar::MakeUnpack50(1 << 20, false, mode.threadFrom);
            FailingSource src(stream, failAt);
            Decoded d = DecodeEntry(*u, src, s.Window().size(), false);
            int code = d.code;
            uint64_t total = d.size;
            EXPECT_FALSE(src.otherThread) << mode.name;
            if (failAt == stream.size()) {
                EXPECT_EQ(code, 0) << mode.name; // the error after the last byte is never reached
                EXPECT_EQ(total, s.Window().size());
            } else {
                EXPECT_EQ(code, ERAR_EREAD) << mode.name << " failing at " << failAt;
            }
        }
    }
}

} // namespace

#include "tools/rarwriter/RarWriter.h"

namespace {

std::string TextLike(size_t n, uint32_t seed)
{
    static const char* words[] = {"the ", "window ",  "of ",  "a ",      "solid ",     "stream ",  "keeps ",
                                  "its ", "tables\n", "and ", "repeat ", "distances ", "between ", "entries. "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n)
        s += words[rng() % 14];
    s.resize(n);
    return s;
}

// Archives of the fixture writer's own RAR 5 compressor (another author's encoder, with tables
// made from real frequencies): every dictionary size, solid or not, split across volumes.
TEST(Unpack50RoundTrip, WriterMadeArchivesDecode)
{
    testsupport::TempDir tmp;
    const std::string& dir = tmp.Path();
    std::vector<rarwriter::Item> items;
    auto add = [&](const std::string& name, std::string data) {
        rarwriter::Item it;
        it.name = name;
        it.data = std::move(data);
        items.push_back(it);
    };
    add("empty", "");
    add("text", TextLike(700000, 1)); // longer than the smallest window
    std::vector<uint8_t> noise = Noise(300000, 2);
    add("noise", std::string(noise.begin(), noise.end()));
    add("text-again", TextLike(200000, 1)); // matches far back into the entries before, when solid
    add("runs", std::string(100000, 'x') + std::string(5000, 'y'));
    int n = 0;
    for (uint64_t dict : {uint64_t(128) << 10, uint64_t(1) << 20, uint64_t(4) << 20})
        for (bool solid : {false, true})
            for (uint64_t volume : {uint64_t(0), uint64_t(150000)}) {
                rarwriter::Options opts;
                opts.method = 3;
                opts.dictionary = dict;
                opts.solid = solid;
                opts.volumeSize = volume;
                std::string name = dir + "/set" + std::to_string(n++) + ".rar";
                rarwriter::Written w = rarwriter::Write(name, items, opts);
                for (const Mode& mode : kModes) {
                    SetOutcome out = DecodeSet(w.volumes.front(), IsRar5, MakerFor(mode.threadFrom));
                    EXPECT_EQ(out.walkError, 0) << name;
                    size_t decoded = 0;
                    for (const EntryOutcome& e : out.entries) {
                        EXPECT_TRUE(e.reached) << name << " " << e.name;
                        EXPECT_EQ(e.code, 0)
                            << name << " " << e.name << " " << mode.name << " dict " << dict << (solid ? " solid" : "");
                        ++decoded;
                    }
                    EXPECT_GE(decoded, 4u) << name;
                }
                for (const std::string& v : w.volumes)
                    remove(v.c_str());
            }
}

} // namespace
