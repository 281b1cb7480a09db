// The RAR library's API on archives the fixture writer makes: call order, codes, callbacks,
// comments, volume sets, damage, hostile names and a full disk.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <cstring>
#include <random>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "libs/unrar/Packing.h"
#include "libs/unrar/unrar.h"
#include "tests/support/Files.h"
#include "tests/support/RarItems.h"
#include "tools/rarwriter/RarWriter.h"

// Each test builds archives with rarwriter in a temporary folder, drives the library through its C
// API, and compares the codes, the callback records and the files on disk with what it expects.
// Extract is the common path: open, install callbacks, then read and process headers until a code
// ends the walk, all gathered in an Outcome. The callbacks write into the global g, whose records
// Extract clears at its start, so they must be read before the next Extract. The answers and stop
// points in g survive an Extract, so a test sets them beforehand and restores them afterwards.
// Tests that must act between two library calls drive the handle themselves instead.
extern "C" int c_caller_test_all(const char* name);

using namespace testsupport;
using rarwriter::Item;
using rarwriter::Type;

namespace {

// The library's callbacks take no user pointer, so what they see and how they answer has to live
// in a global. Extract resets vol, blocks, order and entry; the remaining fields keep their value
// from one run, and one test, to the next.
struct Recorder {
    std::vector<std::pair<int, std::string>> vol;
    // What VolProc returns to a question while questions remain within `retries`: 1 asks the
    // library to look again, while 0 and -1 both end the search after that one question.
    int askAnswer = 1;
    int retries = 5;                         // "look again" answers before giving up
    std::function<void()> onAsk;             // runs at each question, before the answer
    std::string order;                       // 'v' for each volume opened, 'd' for each data block, in turn
    std::vector<std::pair<int, int>> blocks; // (entry, size)
    // Index of the entry being processed, set by Extract just before RARProcessFile, so that
    // DataProc can tag each block with the entry it came from.
    int entry = 0;
    // Counted over the whole run, not per entry: 0 stops at the first block of the archive. With
    // -1 nothing matches, since the index of a block just recorded is at least 0.
    int abortAtBlock = -1;
} g;

// Records the call first and decides afterwards, so the question now being asked is already part
// of the count below.
int CALLBACK VolProc(char* name, int mode)
{
    g.vol.push_back({mode, name});
    // A notice that the next volume was opened, not a question; 1 lets the extraction go on.
    // Questions are kept out of `order`, which holds volumes really opened.
    if (mode != RAR_VOL_ASK) {
        g.order += 'v';
        return 1;
    }
    if (g.onAsk)
        g.onAsk();
    int asks = 0;
    // With retries = 5 and askAnswer = 1, questions one to five get 1 and the sixth gets 0, so a
    // volume that stays away costs six questions. The count spans the run, not one volume, and it
    // is what keeps a "look again" answer from looping for good.
    for (auto& [m, n] : g.vol)
        asks += m == RAR_VOL_ASK;
    return asks <= g.retries ? g.askAnswer : 0;
}

int CALLBACK DataProc(unsigned char*, int size)
{
    g.blocks.push_back({g.entry, size});
    g.order += 'd';
    // The block was pushed above, so size() - 1 is its own index. Returning -1 makes the library
    // end the entry with ERAR_ABORTED.
    return int(g.blocks.size()) - 1 == g.abortAtBlock ? -1 : 1;
}

struct Entry {
    std::string name;
    RARHeaderData hd;
    int code;
    std::string why; // the library's words for the code, taken right after it
};

struct Outcome {
    // Both stay at -1 until the library has given a code. When the open fails, `end` keeps its -1,
    // because no header is read.
    int open = -1, end = -1;
    unsigned cmtState = 0, cmtSize = 0;
    std::string comment;
    std::string firstVolume;
    std::vector<Entry> entries;
    // Gives the code of the first entry with this name. An entry that was never listed gives -100
    // rather than 0, so a test expecting success fails when the entry is absent.
    int CodeOf(const std::string& n) const
    {
        for (const Entry& e : entries)
            if (e.name == n)
                return e.code;
        return -100;
    }
};

struct RunOptions {
    int op = RAR_EXTRACT;
    unsigned openMode = RAR_OM_EXTRACT;
    bool volProc = true, dataProc = true;
    const char* password = nullptr;
    // Must not exceed the 65536 bytes of the buffer Extract allocates, since the library is told
    // this size and not the real one.
    unsigned cmtBufSize = 65535;
    bool cmtBuf = true;
};

// Runs a whole archive through the API. An empty `dest` becomes a null pointer, and the names are
// copied into writable strings because the API takes char*. When the open fails, it returns early
// with just the open and comment results filled in.
Outcome Extract(const std::string& first, const std::string& dest, RunOptions o = {})
{
    g.vol.clear();
    g.blocks.clear();
    g.order.clear();
    g.entry = 0;
    Outcome out;
    // Filled with a non-zero byte so that a terminator the library failed to write would show up
    // in the comment instead of being supplied by the buffer.
    std::vector<char> cmt(65536, '\x7f');
    RAROpenArchiveData d = {};
    std::string name = first;
    d.ArcName = name.data();
    d.OpenMode = o.openMode;
    d.CmtBuf = o.cmtBuf ? cmt.data() : nullptr;
    d.CmtBufSize = o.cmtBufSize;
    HANDLE h = RAROpenArchive(&d);
    out.open = int(d.OpenResult);
    out.cmtState = d.CmtState;
    out.cmtSize = d.CmtSize;
    // CmtSize counts the closing zero, so the copied string ends in a zero byte and expected
    // values must include it. In any other state the buffer is not read.
    if (d.CmtState == RAR_CMT_COMPLETE || d.CmtState == ERAR_SMALL_BUF)
        out.comment = std::string(cmt.data(), d.CmtSize);
    if (!h)
        return out;
    // Asked right after the open, before a header is read, so the answer depends on the volume
    // that was named and not on how far the walk has come.
    out.firstVolume = RARFirstVolumeName(h);
    if (o.volProc)
        RARSetChangeVolProc(h, VolProc);
    if (o.dataProc)
        RARSetProcessDataProc(h, DataProc);
    if (o.password)
        RARSetPassword(h, const_cast<char*>(o.password));
    for (;;) {
        Entry e = {};
        // A non-zero code stops the loop, whether it means the regular end, damage or a missing
        // volume. Tests tell these apart by Outcome::end, and the entries read up to then are
        // kept.
        out.end = RARReadHeader(h, &e.hd);
        if (out.end)
            break;
        // Bounded by the size of the field, so a name that filled it without a closing zero would
        // not be read past its end.
        e.name.assign(e.hd.FileName, strnlen(e.hd.FileName, sizeof e.hd.FileName));
        // The entry is pushed after processing, so the current size of the list is the index it is
        // about to get.
        g.entry = int(out.entries.size());
        e.code = RARProcessFile(h, o.op, dest.empty() ? nullptr : const_cast<char*>(dest.c_str()), nullptr);
        e.why = RARErrorText(e.code);
        out.entries.push_back(e);
    }
    RARCloseArchive(h);
    return out;
}

// A handle on the set that starts at `first`, open for extraction; null when it cannot be opened.
HANDLE OpenToExtract(const std::string& first)
{
    RAROpenArchiveData d = {};
    std::string name = first;
    d.ArcName = name.data();
    d.OpenMode = RAR_OM_EXTRACT;
    return RAROpenArchive(&d);
}

rarwriter::Written Make(const TempDir& td, const std::vector<Item>& items, rarwriter::Options o,
                        const std::string& name = "arc/set.rar")
{
    // The result is ignored on purpose: a second archive in the same TempDir finds the folder
    // already there. A `name` under another folder needs that folder made beforehand.
    mkdir((td / "arc").c_str(), 0755);
    return rarwriter::Write(td / name, items, o);
}

// Damages one bit of the byte at `offset`, which must lie inside the file. XOR with 0x40 changes
// any byte value, so the damage cannot happen to leave the data as it was. The size of the file
// stays the same.
void FlipByte(const std::string& path, uint64_t offset)
{
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_TRUE(f);
    fseek(f, long(offset), SEEK_SET);
    int c = fgetc(f);
    // Reading moved the position one byte on, and C requires a positioning call between a read and
    // a write on the same update stream.
    fseek(f, long(offset), SEEK_SET);
    fputc(c ^ 0x40, f);
    fclose(f);
}

// Whether any temporary file of the writer is left anywhere under `root`.
bool TempLeft(const std::string& root)
{
    // The length test comes first because size() - 4 would wrap around for a shorter path, and
    // compare would then throw.
    for (auto& [p, v] : Tree(root))
        if (p.size() > 4 && p.compare(p.size() - 4, 4, ".tmp") == 0)
            return true;
    return false;
}

// ---- round trip over formats and volume layouts ----

struct Layout {
    int format;
    // Bytes per volume; 0 makes a single file, for which no volume notice is expected.
    uint64_t volumeSize;
    bool oldNaming;
};

class RoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(RoundTrip, ExtractsEverythingWithOneNotifyPerVolume)
{
    const Layout l = GetParam();
    TempDir td;
    Item big = File("big.bin", Random(150000, 1));
    Item small = File("a.txt", "mode and time");
    small.mode = 0600;
    small.mtime = 1600000000;
    // The checks below address these by position: 0 is the large entry, 1 the empty one, 2 the
    // folder, 3 the non-ASCII name and 4 the link. Adding or moving an item means changing those
    // indexes.
    std::vector<Item> items = {big,
                               File("empty", ""),
                               Dir("dir"),
                               File("dir/\xc3\xbcn\xc3\xaf \xe2\x82\xac.txt", "x"),
                               Link("dir/link", "\xc3\xbcn\xc3\xaf \xe2\x82\xac.txt"),
                               small};
    rarwriter::Options o;
    o.format = l.format;
    o.volumeSize = l.volumeSize;
    o.oldNaming = l.oldNaming;
    auto w = Make(td, items, o);
    if (l.volumeSize) {
        ASSERT_GE(w.volumes.size(), 3u);
    }

    Outcome r = Extract(w.volumes[0], td / "out");
    ASSERT_EQ(r.open, 0);
    EXPECT_EQ(r.end, ERAR_END_ARCHIVE);
    ASSERT_EQ(r.entries.size(), items.size());
    for (const Entry& e : r.entries)
        EXPECT_EQ(e.code, 0) << e.name;

    // One notification per volume change, in order, with the volume's name; no question asked.
    ASSERT_EQ(g.vol.size(), w.volumes.size() - 1);
    // The first volume is opened by RAROpenArchive before VolProc is installed and gets no notice,
    // so notice i belongs to volume i + 1.
    for (size_t i = 0; i < g.vol.size(); ++i) {
        EXPECT_EQ(g.vol[i].first, RAR_VOL_NOTIFY);
        EXPECT_EQ(g.vol[i].second, w.volumes[i + 1]);
    }

    // Data blocks: never empty, in total the entry's size, and not flooding the caller: large,
    // but handed on where a volume ends, so that its notice falls between blocks.
    std::map<int, std::vector<int>> perEntry;
    for (auto [entry, size] : g.blocks) {
        EXPECT_GT(size, 0);
        perEntry[entry].push_back(size);
    }
    long total = 0;
    for (int s : perEntry[0])
        total += s;
    EXPECT_EQ(total, 150000);
    // 150000 / 16384 is 9, so a single file may come in at most 10 blocks. Each further volume
    // allows one more, for the block cut short where that volume ends.
    EXPECT_LE(perEntry[0].size(), 150000 / 16384 + w.volumes.size());
    EXPECT_EQ(perEntry.count(1), 0u) << "an empty file gets no data block";

    EXPECT_EQ(r.entries[0].hd.UnpSize, 150000u);
    EXPECT_EQ(r.entries[0].hd.UnpSizeHigh, 0u);
    // big.bin comes first and is larger than any volume size used here, so it runs on into the
    // next volume exactly when the set has volumes.
    EXPECT_EQ(bool(r.entries[0].hd.Flags & RHDF_SPLITAFTER), l.volumeSize != 0);
    EXPECT_TRUE(r.entries[2].hd.Flags & RHDF_DIRECTORY);
    EXPECT_EQ(r.entries[3].name, items[3].name);

    auto tree = Tree(td / "out");
    // Tree gives folders a closing slash and an empty value, files an empty value, and links their
    // target after an arrow. Comparing the whole map also catches files that should not be there.
    std::map<std::string, std::string> want = {
        {"big.bin", ""}, {"empty", ""}, {"dir/", ""}, {items[3].name, ""}, {"dir/link", " -> " + items[4].target},
        {"a.txt", ""}};
    EXPECT_EQ(tree, want);
    EXPECT_EQ(ReadFile(td / "out/big.bin"), big.data);
    // Reads through the extracted link: its target is relative to dir/, so it must lead to the
    // file with the non-ASCII name beside it.
    EXPECT_EQ(ReadFile(td / "out/dir/link"), "x");
    struct stat st;
    ASSERT_EQ(stat((td / "out/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_mtime, 1600000000);
}

// The sizes reach from one file to many small volumes: at 16000 bytes each, big.bin alone needs
// ten or more, as 150000 / 16000 is above 9.
INSTANTIATE_TEST_SUITE_P(Layouts, RoundTrip,
                         ::testing::Values(Layout{4, 0, false}, Layout{5, 0, false}, Layout{4, 40000, false},
                                           Layout{5, 40000, false}, Layout{4, 40000, true}, Layout{5, 40000, true},
                                           Layout{5, 16000, false}));

TEST(Volumes, FindsBothNamingSchemesFromTheFirstName)
{
    TempDir td;
    rarwriter::Options o;
    o.volumeSize = 20000;
    o.digits = 3;
    auto w = Make(td, {File("f", Random(100000, 2))}, o);
    ASSERT_GE(w.volumes.size(), 5u);
    // Three digits are asked for, so the second volume is part002. In the old scheme below, the
    // first volume keeps .rar and the second is .r00.
    EXPECT_EQ(w.volumes[1], td / "arc/set.part002.rar");
    o.oldNaming = true;
    o.format = 4;
    auto w4 = Make(td, {File("f", Random(100000, 2))}, o, "arc/old.rar");
    EXPECT_EQ(w4.volumes[1], td / "arc/old.r00");
    for (const auto& first : {w.volumes[0], w4.volumes[0]}) {
        SCOPED_TRACE(first);
        Outcome r = Extract(first, td / "out");
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].code, 0);
        // Random gives the same bytes for the same size and seed, so the expected data can be made
        // again here instead of being kept.
        EXPECT_EQ(ReadFile(td / "out/f"), Random(100000, 2));
    }
}

TEST(Volumes, SkippingAndTestingStillWalkEveryVolumeOnce)
{
    TempDir td;
    rarwriter::Options o;
    o.volumeSize = 20000;
    auto w = Make(td, {File("a", Random(50000, 3)), File("b", Random(50000, 4))}, o);
    // Neither operation may create the destination, which is why both can share one path and check
    // that it does not exist. Extract clears g at each pass, so the notices counted are those of
    // one walk.
    for (int op : {RAR_SKIP, RAR_TEST}) {
        RunOptions ro;
        ro.op = op;
        Outcome r = Extract(w.volumes[0], td / "out", ro);
        EXPECT_EQ(r.end, ERAR_END_ARCHIVE);
        ASSERT_EQ(r.entries.size(), 2u);
        EXPECT_EQ(r.entries[1].code, 0);
        EXPECT_EQ(g.vol.size(), w.volumes.size() - 1);
        EXPECT_FALSE(Exists(td / "out")) << "skip and test write nothing";
        // Testing decodes the data and hands it to the callback; skipping passes over it. The
        // equality demands blocks for RAR_TEST as well as none for RAR_SKIP.
        EXPECT_EQ(g.blocks.empty(), op == RAR_SKIP);
    }
}

// ---- missing volumes ----

struct Missing {
    const char* which; // "middle" or "last"
    bool volProc;
    int answer;
    // How many questions the callback must have received by the time the library gives up.
    size_t asks;
};

class MissingVolume : public ::testing::TestWithParam<Missing> {};

// Drives the handle directly instead of calling Extract, because it needs RARLastVolumeName and
// one more header read after the failure, while the handle is still open.
TEST_P(MissingVolume, EndsTheEntryWithTheMissingVolumeCodeAfterBoundedAsking)
{
    const Missing m = GetParam();
    TempDir td;
    rarwriter::Options o;
    o.volumeSize = 30000;
    // first.txt is small enough to lie whole in the first volume, so it must extract before the
    // gap is reached. big.bin at 100000 bytes runs through the 30000-byte volumes that follow.
    auto w = Make(td, {File("first.txt", "ok"), File("big.bin", Random(100000, 5))}, o);
    ASSERT_GE(w.volumes.size(), 4u);
    // With at least four volumes, index 1 is neither the first nor the last, so the two cases
    // really remove different volumes.
    std::string gone = std::string(m.which) == "middle" ? w.volumes[1] : w.volumes.back();
    ASSERT_EQ(unlink(gone.c_str()), 0);
    g.askAnswer = m.answer;

    std::string name = w.volumes[0];
    RAROpenArchiveData d = {};
    d.ArcName = name.data();
    d.OpenMode = RAR_OM_EXTRACT;
    // Extract is not used here, so notices and questions left by an earlier test have to be
    // cleared by hand; the count below, and the limit in VolProc, would include them.
    g.vol.clear();
    HANDLE h = RAROpenArchive(&d);
    ASSERT_TRUE(h);
    if (m.volProc)
        RARSetChangeVolProc(h, VolProc);
    RARHeaderData hd = {};
    std::string dest = td / "out";
    ASSERT_EQ(RARReadHeader(h, &hd), 0);
    EXPECT_EQ(RARProcessFile(h, RAR_EXTRACT, dest.data(), nullptr), 0);
    ASSERT_EQ(RARReadHeader(h, &hd), 0);
    EXPECT_EQ(RARProcessFile(h, RAR_EXTRACT, dest.data(), nullptr), ERAR_MISSING_VOLUME);
    EXPECT_EQ(RARLastVolumeName(h), gone);
    // The set cannot go on: the walk does not pretend to have reached its end.
    EXPECT_EQ(RARReadHeader(h, &hd), ERAR_MISSING_VOLUME);
    RARCloseArchive(h);
    // Back to the default, since Extract does not reset it and later tests share g.
    g.askAnswer = 1;

    size_t asks = 0;
    // Volumes opened before the gap also leave notices in g.vol, above all when the last one is
    // gone, so only the questions are counted.
    for (auto& [mode, n] : g.vol) {
        if (mode == RAR_VOL_ASK) {
            ++asks;
            EXPECT_EQ(n, gone);
        }
    }
    EXPECT_EQ(asks, m.asks);
    EXPECT_EQ(ReadFile(dest + "/first.txt"), "ok");
    EXPECT_FALSE(Exists(dest + "/big.bin")) << "a truncated entry must leave no file under its name";
    EXPECT_FALSE(TempLeft(td.Path()));
}

// Six questions are the five that VolProc answers with 1 plus the one it answers with 0. An answer
// of 0 or -1 ends it after one question, and without a callback nobody is asked.
INSTANTIATE_TEST_SUITE_P(Answers, MissingVolume,
                         ::testing::Values(Missing{"middle", true, 1, 6}, Missing{"middle", true, 0, 1},
                                           Missing{"middle", true, -1, 1}, Missing{"middle", false, 1, 0},
                                           Missing{"last", true, 1, 6}, Missing{"last", false, 0, 0}));

// "Look again" is honoured for as long as the caller says it: the volume that turns up on the
// fourth question is read, and the entry completes.
TEST(MissingVolume, AVolumeThatTurnsUpWhileAskedIsRead)
{
    TempDir td;
    rarwriter::Options o;
    o.volumeSize = 30000;
    const std::string data = Random(100000, 5);
    auto w = Make(td, {File("big.bin", data)}, o);
    ASSERT_GE(w.volumes.size(), 3u);
    const std::string gone = w.volumes[1], kept = td / "kept.rar";
    ASSERT_EQ(rename(gone.c_str(), kept.c_str()), 0);
    int asks = 0;
    // Well above the four questions needed, so that VolProc's own limit does not end the search
    // before the volume is back.
    g.retries = 100;
    // Runs inside the callback before its answer is returned, so the file is back in place when
    // the library looks again after the fourth question.
    g.onAsk = [&] {
        if (++asks == 4)
            rename(kept.c_str(), gone.c_str());
    };
    Outcome r = Extract(w.volumes[0], td / "out");
    // The lambda holds references to locals of this test and must be gone from the global before
    // they are.
    g.onAsk = nullptr;
    g.retries = 5;
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].code, 0);
    EXPECT_EQ(asks, 4);
    EXPECT_EQ(ReadFile(td / "out/big.bin"), data);
}

// ---- damage ----

class Damage : public ::testing::TestWithParam<int> {};

TEST_P(Damage, FlippedByteAndWrongChecksumAreBadDataWithNoFileLeft)
{
    TempDir td;
    rarwriter::Options o;
    o.format = GetParam();
    Item bad = File("badcrc.txt", "checksum does not match");
    // The opposite kind of damage to flipped.bin: here the bytes are intact and the stored
    // checksum is wrong, there the checksum is right and the bytes are not. Both must end in the
    // same code.
    bad.badCrc = true;
    auto w = Make(td, {File("flipped.bin", Random(100000, 6)), bad, File("good.txt", "fine")}, o);
    // A span tells where the writer put an entry's data: the volume, the offset and the size. Its
    // middle is sure to be data, so the headers stay readable and the walk can go on to the next
    // entry.
    for (const auto& s : w.spans)
        if (s.name == "flipped.bin")
            FlipByte(s.volume, s.offset + s.size / 2);
    for (int op : {RAR_EXTRACT, RAR_TEST}) {
        RunOptions ro;
        ro.op = op;
        Outcome r = Extract(w.volumes[0], td / "out", ro);
        EXPECT_EQ(r.CodeOf("flipped.bin"), ERAR_BAD_DATA);
        EXPECT_EQ(r.CodeOf("badcrc.txt"), ERAR_BAD_DATA);
        EXPECT_EQ(r.CodeOf("good.txt"), 0);
        EXPECT_EQ(r.end, ERAR_END_ARCHIVE);
    }
    auto tree = Tree(td / "out");
    // Extraction leaves just the good file, and the test pass that follows must add nothing to it.
    EXPECT_EQ(tree, (std::map<std::string, std::string>{{"good.txt", ""}}));
}

INSTANTIATE_TEST_SUITE_P(Formats, Damage, ::testing::Values(4, 5));

TEST(Damage, TruncatedLastVolumeIsBadDataNeverSuccess)
{
    TempDir td;
    auto w = Make(td, {File("a.bin", Random(50000, 7))}, {});
    // The header at the front survives and promises 50000 bytes, but fewer than 30000 are left.
    // The archive is a single file, so the shortage counts as damage and not as a missing volume.
    ASSERT_EQ(truncate(w.volumes[0].c_str(), 30000), 0);
    Outcome r = Extract(w.volumes[0], td / "out");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].code, ERAR_BAD_DATA);
    EXPECT_FALSE(Exists(td / "out/a.bin"));
}

// ---- encryption ----

TEST(Encrypted, FlaggedPlainEntriesFailBeforeAnyByteIsWritten)
{
    for (int format : {4, 5}) {
        SCOPED_TRACE(format);
        TempDir td;
        Item secret = File("secret.txt", "plain but flagged");
        // Marks the header as encrypted while the data stays plain. Without a password the entry
        // must be refused from the header alone; with one, the decrypted bytes cannot match.
        secret.encrypted = true;
        rarwriter::Options o;
        o.format = format;
        auto w = Make(td, {secret, File("open.txt", "open")}, o);
        Outcome r = Extract(w.volumes[0], td / "out");
        ASSERT_EQ(r.entries.size(), 2u);
        EXPECT_TRUE(r.entries[0].hd.Flags & RHDF_ENCRYPTED);
        EXPECT_EQ(r.entries[0].code, ERAR_MISSING_PASSWORD);
        EXPECT_EQ(r.entries[1].code, 0);
        RunOptions ro;
        ro.password = "password";
        // Goes to a folder of its own, so the two existence checks below can tell which of the
        // runs left a file behind.
        r = Extract(w.volumes[0], td / "out2", ro);
        EXPECT_EQ(r.entries[0].code, ERAR_BAD_PASSWORD) << "plain bytes decrypt to noise";
        EXPECT_FALSE(Exists(td / "out/secret.txt"));
        EXPECT_FALSE(Exists(td / "out2/secret.txt"));
        // RAR 5 knows a wrong password from its check value before any data; RAR 4 only from
        // the checksum at the end, so its noise may reach the data callback, never a file.
        if (format == 5) {
            // These are the blocks of the second run, the one with the password, as Extract
            // cleared those of the first.
            for (auto [entry, size] : g.blocks) {
                EXPECT_NE(entry, 0) << "no data of the encrypted entry reaches the caller";
            }
        }
    }
}

// ---- comments ----

TEST(Comments, StatesAndCutting)
{
    for (int format : {4, 5}) {
        SCOPED_TRACE(format);
        TempDir td;
        rarwriter::Options o;
        o.format = format;
        o.comment = "Hello comment";
        o.volumeSize = 20000; // the comment is repeated in every volume
        auto w = Make(td, {File("f", Random(50000, 8))}, o);
        Outcome r = Extract(w.volumes[0], td / "out");
        EXPECT_EQ(r.cmtState, unsigned(RAR_CMT_COMPLETE));
        // The 13 characters of the text and the closing zero.
        EXPECT_EQ(r.cmtSize, 14u);
        EXPECT_EQ(r.comment, std::string("Hello comment\0", 14));
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].code, 0);

        RunOptions small;
        // Room for five characters and the zero: "Hello comment" is cut to "Hello", and the size
        // reported is the 6 bytes written, not the 14 needed.
        small.cmtBufSize = 6;
        r = Extract(w.volumes[0], td / "out", small);
        EXPECT_EQ(r.cmtState, unsigned(ERAR_SMALL_BUF));
        EXPECT_EQ(r.cmtSize, 6u);
        EXPECT_EQ(r.comment, std::string("Hello\0", 6));

        RunOptions none;
        // The archive does hold a comment, but without a buffer the state must read as none, even
        // though the size passed along is still 65535.
        none.cmtBuf = false;
        r = Extract(w.volumes[0], td / "out", none);
        EXPECT_EQ(r.cmtState, unsigned(RAR_CMT_NONE));

        o.comment.clear();
        auto plain = Make(td, {File("f", "x")}, o, "arc/plain.rar");
        r = Extract(plain.volumes[0], td / "out");
        EXPECT_EQ(r.cmtState, unsigned(RAR_CMT_NONE));
        EXPECT_EQ(r.cmtSize, 0u);
    }
}

// ---- data callback ----

TEST(DataCallback, MinusOneStopsTheEntryAndLeavesNoFile)
{
    TempDir td;
    // Large enough to come in more than one block; otherwise stopping at the first would not show
    // that the rest is held back.
    auto w = Make(td, {File("a.bin", Random(600000, 9)), File("b.txt", "next")}, {});
    // The first block of the run. The next entry's block has index 1, so it does not match and
    // b.txt goes through.
    g.abortAtBlock = 0;
    Outcome r = Extract(w.volumes[0], td / "out");
    g.abortAtBlock = -1;
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].code, ERAR_ABORTED);
    EXPECT_EQ(r.entries[1].code, 0);
    EXPECT_EQ(Tree(td / "out"), (std::map<std::string, std::string>{{"b.txt", ""}}));
    EXPECT_EQ(g.blocks[0].first, 0);
    // If a.bin had delivered another block after the stop, that block would stand here tagged with
    // entry 0.
    EXPECT_EQ(g.blocks[1].first, 1) << "no block after the stop";
}

// ---- large stored parts: copied by the kernel, hashed beside the copy ----

struct LargeCase {
    const char* what;
    int format;
    int op;
    int abortAtBlock; // -1: none
    bool flip;        // a byte of the second part damaged
};

// googletest finds this overload through the type's namespace and prints the case by its name.
// Without it, a failure would show the raw bytes of the struct.
void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.what; }

class LargeStored : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeStored, NoticesAtEachPartEndAndVerifiedBeforeTheName)
{
    const LargeCase c = GetParam();
    TempDir td;
    // 13 MiB over volumes of 5 MiB gives three parts: two of nearly 5 MiB and a remainder, so each
    // part is large.
    const std::string data = Random(13u << 20, 12);
    rarwriter::Options o;
    o.format = c.format;
    o.volumeSize = 5u << 20;
    auto w = Make(td, {File("big.bin", data), File("after.txt", "next")}, o);
    ASSERT_GE(w.volumes.size(), 3u);
    // Running totals of the entry's data at the end of each part. With 5 MiB volumes they lie a
    // little below 5 and 10 MiB, because headers take room too, and the last equals the whole
    // size.
    std::vector<uint64_t> partEnds;
    uint64_t sum = 0;
    for (const auto& s : w.spans)
        if (s.name == "big.bin")
            partEnds.push_back(sum += s.size);
    ASSERT_EQ(partEnds.size(), w.volumes.size());
    // The damage sits in the second part, so the first is already written when it is met. The
    // partial output still must not appear under the entry's name.
    if (c.flip)
        for (const auto& s : w.spans)
            if (s.name == "big.bin" && s.volume == w.volumes[1])
                FlipByte(s.volume, s.offset + s.size / 2);
    RunOptions ro;
    ro.op = c.op;
    g.abortAtBlock = c.abortAtBlock;
    Outcome r = Extract(w.volumes[0], td / "out", ro);
    g.abortAtBlock = -1;
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[1].code, 0);

    // A stop by the callback outranks damage, since the entry ends before its checksum can be
    // compared.
    const int want = c.abortAtBlock >= 0 ? ERAR_ABORTED : c.flip ? ERAR_BAD_DATA : 0;
    EXPECT_EQ(r.entries[0].code, want);
    EXPECT_FALSE(TempLeft(td / "out"));
    EXPECT_EQ(Exists(td / "out/big.bin"), c.op == RAR_EXTRACT && want == 0);
    if (want == 0 && c.op == RAR_EXTRACT) {
        // A plain truth check, because EXPECT_EQ would print both strings of 13 MiB when they
        // differ.
        EXPECT_TRUE(ReadFile(td / "out/big.bin") == data);
    }
    // A stopped entry never sees its later parts, so the comparison below holds just for runs that
    // went through. A damaged run counts among these: all of its data is handed over before the
    // checksum decides.
    if (c.abortAtBlock >= 0)
        return;
    // Each volume's notice comes exactly when the data of the part before it is used up.
    std::vector<uint64_t> atNotice;
    uint64_t seen = 0;
    size_t block = 0;
    // Replays the callbacks in their order: each 'd' stands for the next item of g.blocks, and a
    // 'v' notes how many bytes of big.bin had come by then. Blocks of after.txt move the index on
    // but add nothing to the sum.
    for (char ev : g.order) {
        if (ev == 'v')
            atNotice.push_back(seen);
        else if (g.blocks[block++].first == 0)
            seen += uint64_t(g.blocks[block - 1].second);
    }
    // The end of the last part brings no further volume, so it has no notice to compare with.
    partEnds.pop_back();
    EXPECT_EQ(atNotice, partEnds);
    EXPECT_EQ(seen, data.size());
}

// "stopped" ends at block index 2, so two blocks have been accepted and the third is refused, in
// the middle of the entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, LargeStored,
    ::testing::Values(LargeCase{"rar4", 4, RAR_EXTRACT, -1, false}, LargeCase{"rar5", 5, RAR_EXTRACT, -1, false},
                      LargeCase{"test", 5, RAR_TEST, -1, false}, LargeCase{"damaged", 5, RAR_EXTRACT, -1, true},
                      LargeCase{"damagedTest", 4, RAR_TEST, -1, true}, LargeCase{"stopped", 5, RAR_EXTRACT, 2, false}),
    [](const auto& i) { return std::string(i.param.what); });

// ---- the destination ----

TEST(Output, ReplacesAFileOrLinkAndRefusesAFolderInTheWay)
{
    TempDir td;
    auto w = Make(
        td,
        {File("a.txt", "new"), File("b.txt", "blocked"), File("c.txt", "after"), File("d.txt", "not through the link")},
        {});
    mkdir((td / "out").c_str(), 0755);
    WriteFile(td / "out/a.txt", "old contents");
    mkdir((td / "out/b.txt").c_str(), 0755);
    WriteFile(td / "outside.txt", "keep");
    // d.txt is a link to a file outside the destination. Opening it for writing would overwrite
    // outside.txt, so the library has to put a new file in the link's place.
    ASSERT_EQ(symlink((td / "outside.txt").c_str(), (td / "out/d.txt").c_str()), 0);
    Outcome r = Extract(w.volumes[0], td / "out");
    EXPECT_EQ(r.CodeOf("a.txt"), 0);
    EXPECT_EQ(r.CodeOf("b.txt"), ERAR_ECREATE);
    EXPECT_EQ(r.CodeOf("c.txt"), 0);
    EXPECT_EQ(r.CodeOf("d.txt"), 0);
    EXPECT_EQ(ReadFile(td / "out/a.txt"), "new");
    EXPECT_EQ(ReadFile(td / "outside.txt"), "keep") << "a link in the file's place was followed";
    struct stat st;
    // lstat looks at the name itself; stat would follow a link that was left there and report its
    // target as a regular file.
    ASSERT_EQ(lstat((td / "out/d.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link stays in the file's place";
    EXPECT_EQ(ReadFile(td / "out/d.txt"), "not through the link");
    EXPECT_FALSE(TempLeft(td.Path()));
}

// Folders stay open from one entry to the next; whatever replaces one in between is walked anew.
struct Swap {
    const char* what;
    // Called with out/f and elsewhere/f. The second path does not exist yet, so a case may move
    // the folder there.
    std::function<void(const std::string& folder, const std::string& aside)> change;
    // Expected for f/deep/c.txt as well, the entry after that one, so a refusal has to last and a
    // new folder has to keep working.
    int code;           // of the entry after the change
    bool inFolderAfter; // its file is found at out/f/b.txt
};

void PrintTo(const Swap& s, std::ostream* os) { *os << s.what; }

class FolderSwappedBetweenEntries : public ::testing::TestWithParam<Swap> {};

TEST_P(FolderSwappedBetweenEntries, IsWalkedAgainAndNoLinkIsFollowed)
{
    const Swap c = GetParam();
    TempDir td;
    // Enough entries before the change that files are being made ahead in the folder, the next
    // one's with its data.
    const int before = 20;
    std::vector<Item> items;
    for (int i = 0; i < before; ++i)
        items.push_back(File("f/a" + std::to_string(i) + ".txt", "first"));
    items.push_back(File("f/b.txt", "second"));
    // Needs a new folder below the swapped one, which shows whether folders too are made in the
    // right place.
    items.push_back(File("f/deep/c.txt", "third"));
    auto w = Make(td, items, {});
    mkdir((td / "out").c_str(), 0755);
    mkdir((td / "elsewhere").c_str(), 0755);
    // One handle stays open through the change on disk, because what is under test is the state
    // the library carries from one entry to the next.
    HANDLE h = OpenToExtract(w.volumes[0]);
    ASSERT_TRUE(h);
    std::string dest = td / "out";
    RARHeaderData hd = {};
    for (int i = 0; i < before; ++i) {
        ASSERT_EQ(RARReadHeader(h, &hd), 0);
        ASSERT_EQ(RARProcessFile(h, RAR_EXTRACT, dest.data(), nullptr), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // for the files made ahead
    // The change falls between two library calls: the folder already holds the first 20 files, and
    // the header of f/b.txt has not yet been asked for.
    c.change(td / "out/f", td / "elsewhere/f");
    ASSERT_EQ(RARReadHeader(h, &hd), 0);
    EXPECT_EQ(RARProcessFile(h, RAR_EXTRACT, dest.data(), nullptr), c.code);
    ASSERT_EQ(RARReadHeader(h, &hd), 0);
    EXPECT_EQ(RARProcessFile(h, RAR_EXTRACT, dest.data(), nullptr), c.code);
    RARCloseArchive(h);
    EXPECT_EQ(Exists(td / "out/f/b.txt"), c.inFolderAfter);
    if (c.inFolderAfter) {
        EXPECT_EQ(ReadFile(td / "out/f/b.txt"), "second");
        EXPECT_EQ(ReadFile(td / "out/f/deep/c.txt"), "third");
    }
    EXPECT_FALSE(Exists(td / "elsewhere/f/b.txt")) << "written into the folder that was moved away";
    EXPECT_FALSE(Exists(td / "elsewhere/b.txt")) << "written through the link";
    EXPECT_FALSE(Exists(td / "elsewhere/deep"));
    EXPECT_FALSE(TempLeft(td.Path()));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FolderSwappedBetweenEntries,
    ::testing::Values(Swap{"linkToAFolderOutside",
                           [](const std::string& f, const std::string& aside) {
                               // Cuts the closing "/f" off, so the link leads to elsewhere itself.
                               // A library that followed it would write elsewhere/b.txt, which the
                               // test looks for by that name.
                               std::filesystem::remove_all(f);
                               std::filesystem::create_directory_symlink(aside.substr(0, aside.size() - 2), f);
                           },
                           ERAR_ECREATE, false},
                      Swap{"linkToTheMovedFolder",
                           [](const std::string& f, const std::string& aside) {
                               // The folder the library knew still exists under another path and
                               // the link leads right to it, so an entry written through either
                               // would land in elsewhere/f.
                               std::filesystem::rename(f, aside);
                               std::filesystem::create_directory_symlink(aside, f);
                           },
                           ERAR_ECREATE, false},
                      Swap{"anotherFolderOfTheName",
                           [](const std::string& f, const std::string& aside) {
                               // The name is a real folder again, but not the one used so far. New
                               // files must go into it, while the old folder keeps its earlier
                               // files and gains none.
                               std::filesystem::rename(f, aside);
                               std::filesystem::create_directory(f);
                           },
                           0, true},
                      Swap{"removed", [](const std::string& f, const std::string&) { std::filesystem::remove_all(f); },
                           0, true}),
    [](const auto& i) { return std::string(i.param.what); });

TEST(Output, NullDestinationIsTheWorkingDirectory)
{
    TempDir td;
    auto w = Make(td, {File("here.txt", "cwd")}, {});
    mkdir((td / "cwd").c_str(), 0755);
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    // The archive is opened after this, so its path must not depend on the working directory.
    ASSERT_EQ(chdir((td / "cwd").c_str()), 0);
    Outcome r = Extract(w.volumes[0], "");
    // The working directory belongs to the whole process, so it is put back before anything is
    // checked and before the folder it points to is removed.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(r.CodeOf("here.txt"), 0);
    EXPECT_EQ(ReadFile(td / "cwd/here.txt"), "cwd");
}

// Names and links that would put something outside the destination, each refused.
class Hostile : public ::testing::TestWithParam<int> {};

TEST_P(Hostile, NothingIsCreatedOutsideTheDestination)
{
    const int format = GetParam();
    TempDir td;
    WriteFile(td / "outside-file", "keep");
    // Four kinds: paths that climb out or are absolute, names with backslashes or drive letters,
    // names that stand for a folder itself, and links. "dot" is the exception and is allowed, as
    // it stays inside. "climb" shows why links in a target matter: read as text, dot/../evil11
    // stays inside, but following "dot" to the destination and then going up leaves it.
    std::vector<Item> refused = {
        File("../evil1", "x"),
        File(td / "evil2", "x"),
        File("sub/../../evil3", "x"),
        File("..\\evil4", "x"),
        File("sub\\..\\..\\evil5", "x"),
        File("C:evil6", "x"),
        File("C:\\evil7", "x"),
        File(".", "x"),
        File("sub/..", "x"),
        File("./", "x"),
        Link("up", "../evil8"),
        Link("abs", td / "evil9"),
        Link("deep/down", "../../evil10"),
        Link("dot", "."),
        Link("climb", "dot/../evil11"),
        File("inlink/evil12", "x"),
    };
    std::vector<Item> items;
    // This link is harmless and is made, but inlink/evil12 would be written through it. That is
    // refused although the target lies inside the destination.
    items.push_back(Link("inlink", "sub"));
    items.push_back(Dir("sub"));
    for (Item it : refused) {
        it.rawName = true;
        items.push_back(it);
    }
    // Given to the RAR 5 archive alone. A hard link to the outside file would let later writes
    // reach it, so the refusal is checked like the others.
    if (format == 5)
        items.push_back(Link("hard", "../outside-file", Type::Hardlink));
    items.push_back(File("last.txt", "still extracted"));
    rarwriter::Options o;
    o.format = format;
    auto w = Make(td, items, o);

    Outcome r = Extract(w.volumes[0], td / "out");
    EXPECT_EQ(r.end, ERAR_END_ARCHIVE);
    for (const Entry& e : r.entries) {
        SCOPED_TRACE(e.name);
        bool allowed = e.name == "inlink" || e.name == "sub" || e.name == "last.txt" || e.name == "dot";
        EXPECT_EQ(e.code, allowed ? 0 : ERAR_ECREATE);
    }
    // The whole temporary tree: the archive, the file that was there, and the destination.
    for (auto& [p, v] : Tree(td.Path())) {
        // rfind with position 0 is a prefix test. Anything in the tree that is neither the
        // archive, the file put there beforehand nor below out/ counts as an escape.
        bool ok = p == "arc/" || p.rfind("arc/set", 0) == 0 || p == "outside-file" || p.rfind("out/", 0) == 0;
        EXPECT_TRUE(ok) << "created outside the destination: " << p;
        // Each refused path with "evil" in it must be absent inside the destination too, not
        // merely outside it.
        EXPECT_EQ(p.find("evil"), std::string::npos) << p;
    }
    EXPECT_EQ(ReadFile(td / "outside-file"), "keep");
    EXPECT_FALSE(Exists(td / "out/sub/evil12")) << "a path through a link is refused";
    EXPECT_EQ(ReadFile(td / "out/last.txt"), "still extracted");
}

INSTANTIATE_TEST_SUITE_P(Formats, Hostile, ::testing::Values(4, 5));

// ---- many small files in a row ----

// Where small files keep coming to one folder, each one's file is made and written on another
// core while the one before it is named. Whatever the caller does with each entry, and whatever
// the entry meets, it ends as if extracted alone.
struct SmallRun {
    const char* what;
    std::function<int(int)> op; // for entry i
    // Entries before this index go to out, the rest to out2, so the destination changes while
    // files may already have been made for the old one.
    int moveAt;                 // from this entry on, into another destination (-1: never)
    int stopAt;                 // the data callback stops this entry (-1: never)
};

void PrintTo(const SmallRun& c, std::ostream* os) { *os << c.what; }

// Set before each RARProcessFile, as the callback is not told which entry its data belongs to.
// Entries count from 0, so a stop entry of -1 matches none.
int gCurrentEntry = 0, gStopEntry = -1;
int CALLBACK StopOne(unsigned char*, int) { return gCurrentEntry == gStopEntry ? -1 : 1; }

class ManySmallFiles : public ::testing::TestWithParam<SmallRun> {};

TEST_P(ManySmallFiles, EachEndsAsIfExtractedAlone)
{
    const SmallRun c = GetParam();
    TempDir td;
    std::vector<Item> items;
    for (int i = 0; i < 70; ++i) {
        // Sizes, contents and times differ for each entry, so a file that ended up under its
        // neighbour's name would be noticed. At entry 45 the folder changes from f to g.
        Item it = File((i < 45 ? "f/e" : "g/e") + std::to_string(i), Random(3000 + size_t(i), 100 + unsigned(i)));
        it.mode = 0640;
        it.mtime = 1600000000 + i;
        items.push_back(it);
    }
    // Special entries amid ordinary ones: one with a wrong checksum, one that repeats the name
    // before it, one whose file already exists and one with a folder in its place.
    const int damaged = 30, again = 36, replaced = 40, blocked = 41;
    items[damaged].badCrc = true;
    items[again].name = items[again - 1].name;
    auto w = Make(td, items, {});
    const std::string outs[2] = {td / "out", td / "out2"};
    mkdir(outs[0].c_str(), 0755);
    mkdir((outs[0] + "/f").c_str(), 0755);
    WriteFile(outs[0] + "/" + items[replaced].name, "was there");
    mkdir((outs[0] + "/" + items[blocked].name).c_str(), 0755);
    // Starts with the file that was there before. It keeps those contents if entry 40 goes
    // elsewhere, as in the run that moves to out2 from entry 25 on.
    std::map<std::string, std::string> want[2] = {{{items[replaced].name, "was there"}}, {}};
    std::map<std::string, int64_t> wantTime[2];

    // Taken before the archive is opened and compared after it is closed, so both the archive's
    // handles and files prepared but not used have to be gone by then.
    const int handles = OpenDescriptors();
    HANDLE h = OpenToExtract(w.volumes[0]);
    ASSERT_TRUE(h);
    RARSetProcessDataProc(h, StopOne);
    gStopEntry = c.stopAt;
    RARHeaderData hd = {};
    for (int i = 0; i < int(items.size()); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(RARReadHeader(h, &hd), 0);
        ASSERT_EQ(hd.FileName, items[size_t(i)].name);
        gCurrentEntry = i;
        const int op = c.op(i), to = c.moveAt >= 0 && i >= c.moveAt;
        std::string dest = outs[to];
        int code = 0;
        // Works out the code this entry would get on its own. Skipping meets no error; the wrong
        // checksum shows in testing as well as extracting; the folder in the way matters just when
        // extracting into the first destination, since out2 has none.
        if (op != RAR_SKIP && i == c.stopAt)
            code = ERAR_ABORTED;
        else if (op != RAR_SKIP && i == damaged)
            code = ERAR_BAD_DATA;
        else if (op == RAR_EXTRACT && i == blocked && !to)
            code = ERAR_ECREATE;
        EXPECT_EQ(RARProcessFile(h, op, dest.data(), nullptr), code);
        if (op == RAR_EXTRACT && code == 0) {
            // Keyed by name, so when entry 36 repeats the name of 35, the later one extracted
            // wins. In the mixed run 36 is tested only (36 % 5 is 1), and the data of 35 has to
            // stay.
            want[to][items[size_t(i)].name] = items[size_t(i)].data;
            wantTime[to][items[size_t(i)].name] = items[size_t(i)].mtime;
        }
    }
    EXPECT_EQ(RARReadHeader(h, &hd), ERAR_END_ARCHIVE);
    RARCloseArchive(h);
    gStopEntry = -1;

    for (int to : {0, 1}) {
        EXPECT_EQ(FilesUnder(outs[to]), want[to]) << outs[to];
        for (const auto& [file, mtime] : wantTime[to]) {
            struct stat st;
            ASSERT_EQ(stat((outs[to] + "/" + file).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u) << file;
            EXPECT_EQ(st.st_mtime, mtime) << file;
        }
    }
    EXPECT_FALSE(TempLeft(td.Path()));
    EXPECT_EQ(OpenDescriptors(), handles) << "a file made ahead is left open";
}

// In the mixed run the skip rule comes first: entry 3 is skipped, 1 is tested, and 31 fits both
// rules (31 % 7 is 3, 31 % 5 is 1) and is skipped.
INSTANTIATE_TEST_SUITE_P(
    Callers, ManySmallFiles,
    ::testing::Values(SmallRun{"extractsAll", [](int) { return RAR_EXTRACT; }, -1, -1},
                      SmallRun{"skipsAndTestsSome",
                               [](int i) { return i % 7 == 3   ? RAR_SKIP
                                                  : i % 5 == 1 ? RAR_TEST
                                                               : RAR_EXTRACT; }, -1,
                               -1},
                      SmallRun{"movesToAnotherDestination", [](int) { return RAR_EXTRACT; }, 25, -1},
                      SmallRun{"stopsOneEntry", [](int) { return RAR_EXTRACT; }, -1, 20}),
    [](const auto& i) { return std::string(i.param.what); });

// The header after a small file is read ahead while that file is named; its damage is still
// reported by the header read that reaches it, as a listing reports it, and the files before it
// are whole.
TEST(ManySmallFilesDamage, AHeaderReadAheadIsReportedWhereItLies)
{
    for (int format : {4, 5}) {
        SCOPED_TRACE(format);
        TempDir td;
        std::vector<Item> items;
        for (int i = 0; i < 30; ++i)
            items.push_back(File("f/e" + std::to_string(i), Random(2000, 200 + unsigned(i))));
        rarwriter::Options o;
        o.format = format;
        auto w = Make(td, items, o);
        for (const auto& span : w.spans)
            if (span.name == "f/e25")
                FlipByte(span.volume, span.offset - 1); // the last byte of its header
        RunOptions list;
        list.openMode = RAR_OM_LIST;
        list.op = RAR_SKIP;
        // The reference run: a listing writes no files, so it shows where the damaged header stops
        // the walk. Entries 0 to 24 come before it, which makes 25.
        const Outcome listed = Extract(w.volumes[0], "", list);
        ASSERT_EQ(listed.entries.size(), 25u);
        ASSERT_NE(listed.end, 0);

        const Outcome r = Extract(w.volumes[0], td / "out");
        // Extraction has to end with the very code the listing gave, so reading ahead must change
        // neither the code nor the number of entries before it.
        EXPECT_EQ(r.end, listed.end);
        ASSERT_EQ(r.entries.size(), 25u);
        std::map<std::string, std::string> want;
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(r.entries[size_t(i)].code, 0) << i;
            want[items[size_t(i)].name] = items[size_t(i)].data;
        }
        EXPECT_EQ(FilesUnder(td / "out"), want);
    }
}

// ---- a full disk ----

// Extracts in a child process whose file size limit is `limit`, and returns the big entry's code.
int ExtractWithFileSizeLimit(const std::string& first, const std::string& dest, rlim_t limit)
{
    // A child is needed because the limit applies to the whole process, and lowering the hard
    // limit cannot be undone without privileges.
    pid_t pid = fork();
    if (pid == 0) {
        // By default a write past the limit kills the process with SIGXFSZ. Ignored, the write
        // fails with an error that the library can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        Outcome r = Extract(first, dest);
        // An exit status holds 8 bits, so the code is cut to fit: an absent entry's -100 arrives
        // as 156. _exit skips the cleanup the child inherited from the test program.
        _exit(r.CodeOf("big.bin") & 0xff);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status; -1 keeps that apart from the library's codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DiskFull, WriteErrorEndsTheEntryAndLeavesNoPartialFile)
{
    // A large entry is written unnamed as it comes; a small one is held until verified, then written.
    const struct {
        size_t size;
        rlim_t limit;
    } cases[] = {{400000, 100000}, {12000, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        TempDir td;
        auto w = Make(td, {File("big.bin", Random(c.size, 10)), File("small.txt", "s")}, {});
        // The archive was written by the parent before the fork, so the limit touches just what
        // the child extracts.
        EXPECT_EQ(ExtractWithFileSizeLimit(w.volumes[0], td / "out", c.limit), ERAR_EWRITE);
        EXPECT_FALSE(Exists(td / "out/big.bin"));
        EXPECT_FALSE(TempLeft(td / "out"));
    }
}

// A file system of 128 KiB in `td`, gone with this object; it takes root to make.
struct SmallFileSystem {
    std::string path;
    bool mounted = false;
    explicit SmallFileSystem(const TempDir& td) : path(td / "small")
    {
        mkdir(path.c_str(), 0755);
        // Both the user check and the mount must succeed, or `mounted` stays false, the tests skip
        // themselves and the destructor leaves the path alone.
        mounted = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=128k") == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted)
            umount(path.c_str());
    }
};

TEST(DiskFull, SmallFileSystem)
{
    TempDir td;
    // Declared after the TempDir, so it is destroyed first: the file system is unmounted before
    // the folder that holds it is removed.
    SmallFileSystem small(td);
    if (!small.mounted)
        GTEST_SKIP() << "cannot mount a small file system here";
    // The archive lies in `td`, not on the small file system. 400000 bytes cannot fit into its 128
    // KiB (131072 bytes), and the space taken by the failed entry must be free again for small.txt
    // to succeed.
    auto w = Make(td, {File("big.bin", Random(400000, 11)), File("small.txt", "s")}, {});
    Outcome r = Extract(w.volumes[0], small.path);
    EXPECT_EQ(r.CodeOf("big.bin"), ERAR_EWRITE);
    EXPECT_EQ(r.CodeOf("small.txt"), 0);
    EXPECT_EQ(Tree(small.path), (std::map<std::string, std::string>{{"small.txt", ""}}));
}

// Small files made ahead fill the disk too: each entry reports whether its file is there, whole.
TEST(DiskFull, ManySmallFilesFillingTheFileSystem)
{
    TempDir td;
    SmallFileSystem small(td);
    if (!small.mounted)
        GTEST_SKIP() << "cannot mount a small file system here";
    std::vector<Item> items;
    // 60 files of 4000 bytes make 240000 bytes, while 131072 hold at most 32 of them, so the disk
    // is sure to fill during the run.
    for (int i = 0; i < 60; ++i)
        items.push_back(File("f/e" + std::to_string(i), Random(4000, 300 + unsigned(i))));
    auto w = Make(td, items, {});
    Outcome r = Extract(w.volumes[0], small.path);
    ASSERT_EQ(r.entries.size(), items.size());
    std::map<std::string, std::string> want;
    int written = 0, full = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const int code = r.entries[i].code;
        // Which step meets the full disk is left open: making the file or its folder may fail, or
        // writing the data.
        EXPECT_TRUE(code == 0 || code == ERAR_EWRITE || code == ERAR_ECREATE) << i << ": " << code;
        if (code == 0)
            want[items[i].name] = items[i].data;
        written += code == 0;
        full += code != 0;
    }
    EXPECT_GT(written, 16) << "files are made ahead only after a few";
    EXPECT_GT(full, 0) << "the file system did not fill";
    // Holds in both directions: a file reported as good is there in full, and one reported as
    // failed has left nothing under its name.
    EXPECT_EQ(FilesUnder(small.path), want);
    EXPECT_FALSE(TempLeft(small.path));
}

// ---- compressed sets the writer makes ----

// Text-like data: words from a small vocabulary, so that matches and literals both occur.
std::string Words(size_t n, unsigned seed)
{
    static const char* const words[] = {"glacier ", "run ",    "frozen ", "peak ",  "downhill ", "racer ",
                                        "ghost ",   "replay ", "track ",  "split ", "screen ",   "snow "};
    // Seeded by the caller, and the generator's sequence is fixed by the C++ standard, so a given
    // size and seed give the same text in each run.
    std::mt19937 r(seed);
    std::string s;
    while (s.size() < n) {
        // 12 is the number of words in the table above and must change with it.
        s += words[r() % 12];
        if (r() % 7 == 0)
            s += char('A' + r() % 26);
    }
    // The loop may overshoot by part of a word; cutting here gives exactly n bytes.
    s.resize(n);
    return s;
}

rarwriter::Options Compressing(uint64_t volumeSize, bool solid)
{
    rarwriter::Options o;
    o.method = 3;
    o.volumeSize = volumeSize;
    o.solid = solid;
    return o;
}

// The volume notices of a compressed split entry come between its blocks, as the decoder
// reaches each volume: the gauge that counts volumes moves with the data.
TEST(Compressed, VolumeNoticesInterleaveWithTheData)
{
    TempDir td;
    // Volumes larger than the little the decoder reads ahead; text, then noise, then text.
    const std::string data = Words(1u << 20, 50) + Random(4u << 20, 54) + Words(1u << 20, 55);
    auto w = Make(td, {File("big.txt", data)}, Compressing(2u << 20, false));
    // The 4 MiB of noise do not compress, so they alone fill about two volumes of 2 MiB, and the
    // text on both sides brings a third. There are then at least two notices to place.
    ASSERT_GE(w.volumes.size(), 3u);
    Outcome r = Extract(w.volumes[0], td / "out");
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].code, 0);
    EXPECT_EQ(ReadFile(td / "out/big.txt"), data);
    ASSERT_EQ(std::count(g.order.begin(), g.order.end(), 'v'), long(w.volumes.size() - 1));
    // Each notice has data before and after it: no run of notices at the start or the end.
    EXPECT_EQ(g.order.front(), 'd') << g.order;
    EXPECT_EQ(g.order.back(), 'd') << g.order;
    // Two notices side by side would mean a volume was announced before data from the one before
    // it had reached the caller.
    EXPECT_EQ(g.order.find("vv"), std::string::npos) << g.order;
}

// Solid entries the caller skips are still decoded: the last one, whose matches reach back into
// the ones before, comes out right when extracted alone.
TEST(Compressed, SkippedSolidEntriesStillFeedTheOnesAfter)
{
    TempDir td;
    std::vector<Item> items;
    const std::string base = Words(300000, 51);
    // Each entry repeats most of `base`, shifted by 1000 bytes, so its matches point into earlier
    // entries, and adds 5000 bytes of its own.
    for (int i = 0; i < 12; ++i)
        items.push_back(File("f" + std::to_string(10 + i), base.substr(i * 1000) + Words(5000, 60 + i)));
    auto w = Make(td, items, Compressing(200000, true));
    ASSERT_GE(w.volumes.size(), 2u);
    std::string name = w.volumes[0], dest = td / "out";
    RAROpenArchiveData d = {};
    d.ArcName = name.data();
    d.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchive(&d);
    ASSERT_TRUE(h);
    RARHeaderData hd = {};
    for (size_t i = 0; RARReadHeader(h, &hd) == 0; ++i) {
        // The first entry has nothing before it to build on, so the flag starts with the second.
        EXPECT_EQ(bool(hd.Flags & RHDF_SOLID), i > 0) << i;
        // Extracts entries 6 and 11 and skips the rest. Numbering starts at 10, so these are f16
        // and f21; both depend on entries that were skipped.
        EXPECT_EQ(RARProcessFile(h, i == 6 || i == 11 ? RAR_EXTRACT : RAR_SKIP, dest.data(), nullptr), 0) << i;
    }
    RARCloseArchive(h);
    EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{{"f16", ""}, {"f21", ""}}));
    EXPECT_EQ(ReadFile(dest + "/f16"), items[6].data);
    EXPECT_EQ(ReadFile(dest + "/f21"), items[11].data);
}

// Damage in a compressed stream ends the entry with damaged data and no file, and a solid entry
// after it cannot be decoded either; a non-solid set goes on with the next entry.
TEST(Compressed, DamagedStreamsAreBadDataAndNeverAFile)
{
    for (bool solid : {false, true}) {
        SCOPED_TRACE(solid);
        TempDir td;
        auto w = Make(td, {File("a.txt", Words(400000, 52)), File("b.txt", Words(300000, 53))}, Compressing(0, solid));
        for (const auto& span : w.spans)
            if (span.name == "a.txt")
                FlipByte(span.volume, span.offset + span.size / 2);
        Outcome r = Extract(w.volumes[0], td / "out");
        ASSERT_EQ(r.entries.size(), 2u);
        EXPECT_EQ(r.entries[0].code, ERAR_BAD_DATA);
        // In a solid set b.txt needs the window that a.txt should have filled, so damage in the
        // first spoils the second. Otherwise it starts with a window of its own.
        EXPECT_EQ(r.entries[1].code, solid ? ERAR_BAD_DATA : 0);
        EXPECT_FALSE(Exists(td / "out/a.txt"));
        EXPECT_EQ(Exists(td / "out/b.txt"), !solid);
        EXPECT_FALSE(TempLeft(td.Path()));
    }
}

// A closed archive's decoder is kept for the next archive: one left in the middle of an entry
// must start the next archive afresh, solid or not.
TEST(Compressed, TheNextArchiveStartsAfreshAfterOneClosedMidEntry)
{
    TempDir td;
    rarwriter::Options o = Compressing(0, true);
    o.dictionary = 1u << 20;
    const std::vector<Item> first = {File("big.txt", Words(1u << 20, 70) + Random(1u << 20, 71)),
                                     File("tail.txt", Words(20000, 72))};
    const std::vector<Item> second = {File("one.txt", Words(5000, 73)), File("two.txt", Words(300000, 74))};
    auto a = Make(td, first, o, "arc/a.rar");
    auto b = Make(td, second, o, "arc/b.rar");
    // Stops at the second block, when the decoder has already put out data and is still inside the
    // entry. Stopping here leaves it with state that the next archive must not see.
    g.abortAtBlock = 1;
    Outcome stopped = Extract(a.volumes[0], td / "stopped");
    g.abortAtBlock = -1;
    ASSERT_FALSE(stopped.entries.empty());
    EXPECT_EQ(stopped.entries[0].code, ERAR_ABORTED);
    // The other archive comes first, directly after the stopped one, and then the stopped archive
    // itself from its beginning.
    for (const auto& [arc, items] : {std::pair{b, second}, std::pair{a, first}}) {
        // Both lists have two items, so the first item's name is what keeps the destinations
        // apart: out-2one.txt and out-2big.txt.
        const std::string dest = td / ("out-" + std::to_string(items.size()) + items[0].name);
        Outcome r = Extract(arc.volumes[0], dest);
        ASSERT_EQ(r.entries.size(), items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(r.entries[i].code, 0) << items[i].name;
            EXPECT_EQ(ReadFile(dest + "/" + items[i].name), items[i].data) << items[i].name;
        }
    }
}

// ---- a set opened at a later volume ----

struct LaterStart {
    const char* label;
    int format;
    bool oldNaming, dotNumbers;
    size_t openAt; // index of the volume named as the first
    bool firstMissing;
};

class LaterVolume : public ::testing::TestWithParam<LaterStart> {};

// The entry whose start lies before the named volume is reported, not skipped: extracting it
// fails with its reason, the rest extracts, and the set's first volume is named when it is there.
TEST_P(LaterVolume, TheEntryThatBeganEarlierFailsAndTheFirstVolumeIsNamed)
{
    const LaterStart l = GetParam();
    TempDir td;
    rarwriter::Options o;
    o.format = l.format;
    o.oldNaming = l.oldNaming;
    o.dotNumbers = l.dotNumbers;
    // Entries of 25000 bytes do not line up with volumes of 30000. Leaving headers aside, the
    // first volume holds f0 and 5000 bytes of f1, so a set opened at index 1 begins with the tail
    // of f1, and at index 2 with that of f2.
    o.volumeSize = 30000;
    std::vector<Item> items;
    for (int i = 0; i < 6; ++i)
        items.push_back(File("f" + std::to_string(i), Random(25000, 40 + i)));
    auto w = Make(td, items, o);
    // At least one volume must follow the one opened, so that the walk also crosses a volume
    // border after the late start.
    ASSERT_GT(w.volumes.size(), l.openAt + 1);
    if (l.firstMissing) {
        ASSERT_EQ(unlink(w.volumes[0].c_str()), 0);
    }

    Outcome r = Extract(w.volumes[l.openAt], td / "out");
    ASSERT_EQ(r.open, 0);
    EXPECT_EQ(r.end, ERAR_END_ARCHIVE);
    EXPECT_EQ(r.firstVolume, l.firstMissing ? "" : w.volumes[0]);
    ASSERT_GE(r.entries.size(), 2u);
    const Entry& begun = r.entries[0];
    EXPECT_TRUE(begun.hd.Flags & RHDF_SPLITBEFORE);
    EXPECT_EQ(begun.code, ERAR_BAD_DATA);
    EXPECT_EQ(begun.why, "the entry begins in an earlier volume");
    // The slash operator binds before the plus signs: the path of `out` is formed first and the
    // rest is appended as text.
    EXPECT_FALSE(Exists(td / "out" + "/" + begun.name));
    for (size_t i = 1; i < r.entries.size(); ++i) {
        EXPECT_EQ(r.entries[i].code, 0) << r.entries[i].name;
        EXPECT_FALSE(r.entries[i].hd.Flags & RHDF_SPLITBEFORE);
        // The number after the "f" is the index into `items`, so "f3" is compared with items[3].
        EXPECT_EQ(ReadFile(td / "out" + "/" + r.entries[i].name), items[std::stoi(r.entries[i].name.substr(1))].data);
    }
    EXPECT_FALSE(TempLeft(td.Path()));

    // Skipping it is no error, and a list does not show the tail as an entry.
    RunOptions skip;
    skip.op = RAR_SKIP;
    // The tail is still listed when the set is open for extraction, so entries[0] is that same
    // entry, now passed over without an error.
    EXPECT_EQ(Extract(w.volumes[l.openAt], "", skip).entries[0].code, 0);
    RunOptions list;
    list.openMode = RAR_OM_LIST;
    list.op = RAR_SKIP;
    Outcome listed = Extract(w.volumes[l.openAt], "", list);
    // One entry fewer than when extracting, so the first one listed is the second one from before.
    ASSERT_EQ(listed.entries.size(), r.entries.size() - 1);
    EXPECT_EQ(listed.entries[0].name, r.entries[1].name);
}

INSTANTIATE_TEST_SUITE_P(Schemes, LaterVolume,
                         ::testing::Values(LaterStart{"rar5_part2", 5, false, false, 1, false},
                                           LaterStart{"rar5_part3_first_missing", 5, false, false, 2, true},
                                           LaterStart{"rar4_part2", 4, false, false, 1, false},
                                           LaterStart{"rar4_r01_first_missing", 4, true, false, 2, true},
                                           LaterStart{"rar4_r00", 4, true, false, 1, false},
                                           LaterStart{"rar5_dot_001", 5, false, true, 1, false}),
                         [](const auto& info) { return std::string(info.param.label); });

#ifdef DEMO_RELEASE
// The demo release as a packager might name it wrongly: FILERAR at part2, or at part3 with
// part1 gone.
TEST(LaterVolume, DemoReleaseNamedAtALaterVolume)
{
    const std::string demo = DEMO_RELEASE;
    if (!Exists(demo + "/glacier.part3.rar"))
        GTEST_SKIP() << "the demo release is not staged at " << demo;
    for (bool firstMissing : {false, true}) {
        SCOPED_TRACE(firstMissing);
        TempDir td;
        // Copies the parts from 1 or from 2 up to 5. When part1 is left out, the set is opened at
        // part3, so part2 is present but is not the set's first volume.
        for (int i = firstMissing ? 2 : 1; i <= 5; ++i) {
            const std::string name = "/glacier.part" + std::to_string(i) + ".rar";
            WriteFile(td.Path() + name, ReadFile(demo + name));
        }
        Outcome r = Extract(td / (firstMissing ? "glacier.part3.rar" : "glacier.part2.rar"), td / "out");
        ASSERT_EQ(r.open, 0);
        EXPECT_EQ(r.firstVolume, firstMissing ? "" : td / "glacier.part1.rar");
        ASSERT_FALSE(r.entries.empty());
        EXPECT_EQ(r.entries[0].code, ERAR_BAD_DATA);
        EXPECT_EQ(r.entries[0].why, "the entry begins in an earlier volume");
        for (size_t i = 1; i < r.entries.size(); ++i)
            EXPECT_EQ(r.entries[i].code, 0) << r.entries[i].name;
    }
}
#endif

TEST(Volumes, FollowsNamesNumberedFromZero)
{
    TempDir td;
    rarwriter::Options o;
    o.volumeSize = 20000;
    o.dotNumbers = true;
    for (int format : {4, 5}) {
        SCOPED_TRACE(format);
        o.format = format;
        // The seed depends on the format, so the two passes hold different data. They extract to
        // the same path, and the second has to replace the first's file to match.
        const std::string data = Random(90000, 20 + format);
        auto w = Make(td, {File("f", data)}, o, "arc/dots" + std::to_string(format) + ".rar");
        ASSERT_GE(w.volumes.size(), 4u);
        EXPECT_EQ(w.volumes[0], td / ("arc/dots" + std::to_string(format) + ".000.rar"));
        EXPECT_EQ(w.volumes[1], td / ("arc/dots" + std::to_string(format) + ".001.rar"));
        Outcome r = Extract(w.volumes[0], td / "out");
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].code, 0);
        EXPECT_EQ(ReadFile(td / "out/f"), data);
        EXPECT_EQ(g.vol.size(), w.volumes.size() - 1);
    }
}

// ---- names stored as bytes ----

// A name without the wide form is bytes of the packer's code page: UTF-8 or Windows-1252 from a
// Unix host (Latin-1 for the bytes Windows-1252 leaves out), the OEM code page from DOS and Windows.
TEST(Names, ByteNamesFollowTheHostSystem)
{
    // The rows in turn: 0xE9 is not valid UTF-8 and is read as Windows-1252; 0x80 and 0x9C have
    // characters in that code page; a valid UTF-8 pair is kept as it is; 0x81 has none and becomes
    // U+0081; in the last two, 0x82 and 0xE9 are read in the OEM code page. The same byte 0xE9
    // thus gives two different letters depending on the host.
    struct Case {
        std::string stored;
        bool windows;
        std::string want;
    } cases[] = {
        {"caf\xe9.txt", false, "caf\xc3\xa9.txt"},
        {"\x80uro \x9c.txt", false,
         "\xe2\x82\xac"
         "uro \xc5\x93.txt"},
        {"\xc3\xbc"
         "ber.txt",
         false,
         "\xc3\xbc"
         "ber.txt"},
        {"odd\x81.txt", false, "odd\xc2\x81.txt"},
        {"caf\x82.txt", true, "caf\xc3\xa9.txt"},
        {"\xe9t\xe9.txt", true, "\xce\x98t\xce\x98.txt"},
    };
    TempDir td;
    std::vector<Item> items;
    for (const Case& c : cases) {
        Item it = File(c.stored, "x");
        it.byteName = true;
        it.windows = c.windows;
        items.push_back(it);
    }
    rarwriter::Options o;
    // RAR 5 stores names as UTF-8, so byte names from a code page arise in the older format.
    o.format = 4;
    auto w = Make(td, items, o);
    Outcome r = Extract(w.volumes[0], td / "out");
    ASSERT_EQ(r.entries.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(r.entries[i].name, cases[i].want) << i;
        EXPECT_EQ(r.entries[i].code, 0) << i;
        EXPECT_TRUE(Exists(td / "out" + "/" + cases[i].want)) << i;
    }
}

// ---- the old-style comment and the dictionary limit ----

// RAR 1.5 to 2.x kept the comment inside the main header, whose checksum then covers only the
// main header's own bytes.
TEST(Comments, OldStyleCommentInsideTheMainHeader)
{
    TempDir td;
    rarwriter::Options o;
    o.format = 4;
    o.comment = "Old style";
    o.oldComment = true;
    auto w = Make(td, {File("f", "data")}, o);
    Outcome r = Extract(w.volumes[0], td / "out");
    EXPECT_EQ(r.open, 0);
    EXPECT_EQ(r.cmtState, unsigned(RAR_CMT_COMPLETE));
    // Nine characters and the closing zero, as with the newer comment.
    EXPECT_EQ(r.comment, std::string("Old style\0", 10));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].code, 0);
    EXPECT_EQ(ReadFile(td / "out/f"), "data");

    // A damaged comment is reported as such; the archive still opens.
    std::string bytes = ReadFile(w.volumes[0]);
    // The text can be searched for in the raw archive because it is stored there uncompressed.
    size_t at = bytes.find("Old style");
    ASSERT_NE(at, std::string::npos);
    // Changes one byte and leaves the stored checksum alone, so the comment no longer matches it.
    bytes[at] = 'X';
    WriteFile(w.volumes[0], bytes);
    r = Extract(w.volumes[0], td / "out2");
    EXPECT_EQ(r.open, 0);
    EXPECT_EQ(r.cmtState, unsigned(ERAR_BAD_DATA));
    EXPECT_EQ(r.entries.size(), 1u);
}

// A window larger than the limit is refused before any decoding, with its size named.
TEST(Limits, DictionaryOverTheLimitIsRefusedBeforeDecoding)
{
    TempDir td;
    Item big = File("huge-window.bin", Random(1000, 30));
    // Version 1 of the RAR 5 algorithm, method 3, a solid stream, a window of 128 KiB << 16.
    big.compInfo = 1 | 0x40 | (3 << 7) | (uint64_t(16) << 10);
    auto w = Make(td, {big, File("after.txt", "still here")}, {});
    Outcome r = Extract(w.volumes[0], td / "out");
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].code, ERAR_NO_MEMORY);
    EXPECT_NE(r.entries[0].why.find("8 GiB"), std::string::npos) << r.entries[0].why;
    EXPECT_EQ(r.entries[1].code, 0);
    EXPECT_FALSE(Exists(td / "out/huge-window.bin"));
    for (auto [entry, size] : g.blocks)
        EXPECT_NE(entry, 0) << "nothing of the refused entry is decoded";
    // The reason does not outlive the next call.
    EXPECT_STREQ(RARErrorText(ERAR_NO_MEMORY), "not enough memory");
}

// ---- opening and the rest of the protocol ----

TEST(Open, CodesForMissingAndForeignFiles)
{
    TempDir td;
    std::string missing = td / "nothing.rar";
    RAROpenArchiveData d = {};
    d.ArcName = missing.data();
    EXPECT_EQ(RAROpenArchive(&d), nullptr);
    EXPECT_EQ(d.OpenResult, unsigned(ERAR_EOPEN));
    // With no handle from the failed open, a null one asks for the name that the last attempt
    // looked for.
    EXPECT_EQ(std::string(RARLastVolumeName(nullptr)), missing);
    // An empty file, a short text and 5000 random bytes: too short for a signature, or long enough
    // but without one. Each exists and can be read, so the code differs from that of a file that
    // is not there.
    for (const std::string& junk : {std::string(), std::string("not an archive at all"), Random(5000, 12)}) {
        std::string p = td / "junk.rar";
        WriteFile(p, junk);
        // Cleared for each file, so the result checked below cannot be left over from the open
        // before.
        d = {};
        d.ArcName = p.data();
        EXPECT_EQ(RAROpenArchive(&d), nullptr);
        EXPECT_EQ(d.OpenResult, unsigned(ERAR_BAD_ARCHIVE));
    }
    for (int code : {0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 40, 41, 42, 999})
        EXPECT_GT(strlen(RARErrorText(code)), 3u);
    EXPECT_STRNE(RARErrorText(ERAR_MISSING_VOLUME), RARErrorText(ERAR_BAD_DATA));
}

TEST(Protocol, ProcessWithoutHeaderAndRereadingHeaders)
{
    TempDir td;
    auto w = Make(td, {File("a", "1"), File("b", "2")}, {});
    std::string name = w.volumes[0];
    RAROpenArchiveData d = {};
    d.ArcName = name.data();
    HANDLE h = RAROpenArchive(&d);
    ASSERT_TRUE(h);
    // No header has been read, so there is no current entry to process. The refusal must leave the
    // handle usable: the next read still gives the first entry.
    EXPECT_EQ(RARProcessFile(h, RAR_EXTRACT, nullptr, nullptr), ERAR_UNKNOWN);
    RARHeaderData hd = {};
    ASSERT_EQ(RARReadHeader(h, &hd), 0);
    EXPECT_STREQ(hd.FileName, "a");
    ASSERT_EQ(RARReadHeader(h, &hd), 0) << "a header read without processing skips the entry";
    EXPECT_STREQ(hd.FileName, "b");
    EXPECT_EQ(RARProcessFile(h, RAR_TEST, nullptr, nullptr), 0);
    EXPECT_EQ(RARReadHeader(h, &hd), ERAR_END_ARCHIVE);
    // Asking again at the end repeats the same code, so a caller may read once too often without
    // harm.
    EXPECT_EQ(RARReadHeader(h, &hd), ERAR_END_ARCHIVE);
    RARCloseArchive(h);
}

// The name field always ends in a zero, cut before a character that would not fit whole.
TEST(Header, LongNamesAreCutAtACharacterAndExtractInFull)
{
    TempDir td;
    const std::string euro = "\xe2\x82\xac";
    // 129 bytes with the slash. Long names are split over a folder and a file because file systems
    // commonly limit one path component to 255 bytes.
    const std::string dir = std::string(128, 'x') + "/";
    // The field has 260 bytes, 259 of them for the name. First row: 150 + 1 + 108 = 259, the rest
    // is cut. Second: 129 + 129 = 258, and the three-byte character would reach 261, so it goes as
    // a whole. Third: 129 + 127 + 3 = 259, so it just fits and the "e" is dropped. Last: 129 + 130
    // = 259, nothing is cut.
    struct Case {
        std::string name, field;
    } cases[] = {
        {std::string(150, 'a') + "/" + std::string(150, 'b'), std::string(150, 'a') + "/" + std::string(108, 'b')},
        {dir + std::string(129, 'c') + euro, dir + std::string(129, 'c')},
        {dir + std::string(127, 'd') + euro + "e", dir + std::string(127, 'd') + euro},
        {dir + std::string(130, 'f'), dir + std::string(130, 'f')},
    };
    std::vector<Item> items;
    for (const Case& c : cases)
        items.push_back(File(c.name, "long"));
    auto w = Make(td, items, {});
    Outcome r = Extract(w.volumes[0], td / "out");
    ASSERT_EQ(r.entries.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.entries[i].hd.FileName[259], '\0');
        EXPECT_EQ(std::string(r.entries[i].hd.FileName), cases[i].field);
        EXPECT_EQ(r.entries[i].code, 0);
        // The file is looked up by the full name, not by the shortened field, since the cut
        // concerns just what the header struct can show.
        EXPECT_EQ(ReadFile(td / "out" + "/" + cases[i].name), "long");
    }
}

} // namespace

namespace {

TEST(Protocol, ACallerWrittenInCWorks)
{
    TempDir td;
    rarwriter::Options o;
    o.volumeSize = 20000;
    auto w = Make(td, {File("a", Random(50000, 13)), Dir("d"), File("d/b", "b")}, o);
    // Three entries: the file split over several volumes counts once, then the folder and the file
    // inside it. An archive that cannot be opened gives -1 instead.
    EXPECT_EQ(c_caller_test_all(w.volumes[0].c_str()), 3);
    EXPECT_EQ(c_caller_test_all((td / "none.rar").c_str()), -1);
}

} // namespace
