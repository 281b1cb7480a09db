// TRAR over the real library, on archives the fixture writer makes: the bytes
// of every entry, volume changes, the name filter, stopping, comments,
// passwords, damaged data and missing volumes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rar/RARArc.h"
#include "tests/support/Files.h"
#include "tests/support/RarItems.h"
#include "tools/rarwriter/RarWriter.h"

namespace fs = std::filesystem;
using namespace testsupport;
using rarwriter::Item;
using Log = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

namespace {

// What the listed items are expected to leave on disk.
Files FilesOf(const std::vector<Item>& items, const std::vector<std::string>& names)
{
    // Directory items are left out, so a test that cares about a folder checks it separately. A
    // name with no matching item adds nothing, and if two items share a name the later one's data
    // wins.
    Files files;
    for (const Item& it : items)
        for (const std::string& n : names)
            if (it.name == n && it.type == rarwriter::Type::File)
                files[it.name] = it.data;
    return files;
}

// Directories are included here, unlike in FilesOf, because a folder entry also fires OnExtracting
// and OnExtract and so belongs in the expected log.
std::vector<std::string> NamesOf(const std::vector<Item>& items)
{
    std::vector<std::string> names;
    for (const Item& it : items)
        names.push_back(it.name);
    return names;
}

// FileName is a fixed-size array. Bounding the length by its size keeps the read inside the field
// even when the name fills it without a terminating zero.
std::string Name(const RARHeaderData& h) { return std::string(h.FileName, strnlen(h.FileName, sizeof h.FileName)); }

// The two lines a cleanly extracted entry writes into the log.
Log Extracted(const std::vector<std::string>& names)
{
    // The order of names is the order of the lines: {"a", "b"} gives OnExtracting(a),
    // OnExtract(a,ok), OnExtracting(b), OnExtract(b,ok). Callers must therefore pass names in
    // archive order.
    Log log;
    for (const std::string& n : names) {
        log.push_back("OnExtracting(" + n + ")");
        log.push_back("OnExtract(" + n + ",ok)");
    }
    return log;
}

// The first log is taken by value, so it can be extended and returned while the caller's own copy
// stays as it was.
Log Cat(Log a, const Log& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The data blocks of one extracted entry as the handler saw them.
struct Blocks {
    // One element per OnProcessData call, so the element count also gives the number of the
    // current block.
    std::vector<int> sizes;
    std::string bytes;
    unsigned int unpSize = 0; // from the header, at OnExtract
};

// A component wired to record every event into a log, with the data blocks
// and volume changes kept apart, and an application message queue that the
// data and volume handlers process, as the extraction dialog's do.
class RarReal : public ::testing::Test {
protected:
    // The handlers capture this and stay set for the whole test. They mostly record, and a test
    // changes their behaviour through onExtracting, onBlock, pending and askAnswer instead of
    // replacing them.
    void SetUp() override
    {
        rar.OnError = [this](platform::TComponent* Sender, int Error) {
            EXPECT_EQ(Sender, &rar);
            log.push_back("OnError(" + std::to_string(Error) + ")");
        };
        rar.OnComment = [this](platform::TComponent* Sender, const TComment& Comment) {
            EXPECT_EQ(Sender, &rar);
            log.push_back("OnComment(" + std::to_string(Comment.CmtSize) + "," + Comment.CmtBuf + ")");
        };
        rar.OnExtracting = [this](platform::TComponent* Sender, const RARHeaderData& eFile) {
            EXPECT_EQ(Sender, &rar);
            // OnProcessData gets no entry name, so the name is remembered here and every block
            // that follows is filed under it until the next OnExtracting.
            current = Name(eFile);
            EXPECT_EQ(blocks.count(current), 0u) << "entry extracted twice: " << current;
            // Creates an empty record even if no data follows. That is how ExpectStreamed tells an
            // empty entry, which it checks, from a skipped one, which it passes over.
            blocks[current];
            log.push_back("OnExtracting(" + current + ")");
            if (onExtracting)
                onExtracting(current);
        };
        rar.OnExtract = [this](platform::TComponent* Sender, const RARHeaderData& eFile, bool Result) {
            EXPECT_EQ(Sender, &rar);
            EXPECT_EQ(Name(eFile), current);
            blocks[current].unpSize = eFile.UnpSize;
            log.push_back("OnExtract(" + Name(eFile) + "," + (Result ? "ok" : "failed") + ")");
        };
        // Position is expected to be the running total with the present block already counted:
        // blocks of 100 and 50 bytes must report 100 and then 150. For that reason the bytes are
        // appended before Position is compared.
        rar.OnProcessData = [this](platform::TComponent* Sender, char* Addr, int BlockSize, int Position) {
            EXPECT_EQ(Sender, &rar);
            Blocks& b = blocks[current];
            EXPECT_GT(BlockSize, 0) << current;
            EXPECT_NE(Addr, nullptr);
            b.sizes.push_back(BlockSize);
            // The expectations above do not end the handler when they fail, so this test keeps a
            // null address or a non-positive size away from append.
            if (Addr && BlockSize > 0)
                b.bytes.append(Addr, static_cast<size_t>(BlockSize));
            EXPECT_EQ(static_cast<size_t>(Position), b.bytes.size()) << current << " block " << b.sizes.size();
            // The hook gets a block number counted from 0. It runs before ProcessMessages, so a
            // message it queues is handled within this same block.
            if (onBlock)
                onBlock(current, static_cast<int>(b.sizes.size()) - 1);
            ProcessMessages();
            return 1;
        };
        // Both kinds of volume event land in one list, told apart by the mode after the comma. The
        // test's askAnswer applies to RAR_VOL_ASK alone; a plain notification is answered with 1.
        rar.OnVolumeChange = [this](platform::TComponent* Sender, char* ArcName, int Mode) {
            EXPECT_EQ(Sender, &rar);
            volumes.push_back(std::string(ArcName) + "," + std::to_string(Mode));
            ProcessMessages();
            return Mode == RAR_VOL_ASK ? askAnswer : 1;
        };
    }

    // The name is relative to the temporary folder. A test that needs two archives side by side
    // has to pass different names, since the default is the same on each call.
    rarwriter::Written Make(const std::vector<Item>& items, const rarwriter::Options& opts,
                            const std::string& name = "arc/set.rar")
    {
        fs::create_directories(td / "arc");
        return rarwriter::Write(td / name, items, opts);
    }

    // One run into a fresh output folder; the records of the previous run are dropped.
    bool Run(const std::string& first, const std::string& out = "out")
    {
        // Hooks, queued messages, askAnswer, the password handler and the name filter are not
        // reset here. A test that runs several cases in a loop must clear those it uses, or they
        // carry over into the next case.
        log.clear();
        volumes.clear();
        blocks.clear();
        current.clear();
        rar.SetArchiveName(first);
        rar.SetTargetDir(td / out);
        return rar.ExtractArchive();
    }

    void ProcessMessages()
    {
        // The message is taken off the queue before it is called, so one that queues or processes
        // further messages cannot run itself a second time. Messages added meanwhile are handled
        // before the loop ends.
        while (!pending.empty()) {
            auto message = std::move(pending.front());
            pending.pop_front();
            message();
        }
    }

    // The notifications a clean walk of the whole set gives: one per volume after the first.
    static std::vector<std::string> Notified(const rarwriter::Written& w)
    {
        // Counting starts at 1 because the first volume is opened by name and not reached through
        // a change. Three volumes give two lines, and a single archive gives an empty list.
        std::vector<std::string> v;
        for (size_t i = 1; i < w.volumes.size(); ++i)
            v.push_back(w.volumes[i] + ",1");
        return v;
    }

    // Every extracted entry's blocks add up to its size, and they are its bytes.
    void ExpectStreamed(const std::vector<Item>& items)
    {
        // Entries without a record were never started and are skipped, so the full item list can
        // be passed even after a filtered or stopped run.
        for (const Item& it : items) {
            auto b = blocks.find(it.name);
            if (b == blocks.end())
                continue;
            SCOPED_TRACE(it.name);
            EXPECT_EQ(b->second.unpSize, it.data.size());
            EXPECT_EQ(b->second.bytes.size(), it.data.size());
            // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not
            // hundreds of thousands of raw bytes.
            EXPECT_TRUE(b->second.bytes == it.data) << "the data blocks are not the entry's bytes";
        }
    }

    TempDir td;
    // Members are destroyed in reverse order, so the temporary folder declared above outlives the
    // component that reads and writes in it.
    TRAR rar{nullptr};
    Log log;
    std::vector<std::string> volumes; // "name,mode" per change, in order
    std::map<std::string, Blocks> blocks;
    std::string current;
    // Stands in for the application's message queue. It outlives a run, so a message left in it is
    // delivered by the first handler of the next run that processes messages.
    std::deque<std::function<void()>> pending;
    std::function<void(const std::string& entry)> onExtracting;
    std::function<void(const std::string& entry, int block)> onBlock;
    int askAnswer = 1; // what the extraction dialog answers
};

// Big enough for several data blocks and for a set of volumes of 150,000 bytes.
const std::vector<Item>& Release()
{
    // Built once and shared, so tests must not depend on changing it. The filter test takes the
    // non-ASCII name by index 4, so keep the order. That name is split into two literals because a
    // hex escape takes in every hex digit after it, and the "b" of "bung" would become part of
    // \x9c.
    static const std::vector<Item> items = {
        Dir("Docs"),
        File("Docs/ReadMe.txt", "Read me first.\r\n"),
        File("data/big.bin", Random(600000, 1)),
        File("empty.txt", ""),
        File("\xc3\x9c"
             "bung/na\xc3\xafve caf\xc3\xa9.txt",
             "non-ASCII name"),
        File("tail.bin", Random(70000, 2)),
    };
    return items;
}

// ---- every entry, in every layout ----

struct Layout {
    const char* label;
    int format;
    // Zero means one archive that is not split, in which case Notified is empty and no volume
    // event is expected.
    uint64_t volumeSize;
    bool oldNaming;
};

class RarRealLayout : public RarReal, public ::testing::WithParamInterface<Layout> {};

// Each layout must give the same log, files and blocks; the volume notifications are what may
// differ. This makes it the reference for an undisturbed run.
TEST_P(RarRealLayout, ExtractsEveryEntryWithItsBytesAndOneNotifyPerVolume)
{
    const Layout l = GetParam();
    rarwriter::Options o;
    o.format = l.format;
    o.volumeSize = l.volumeSize;
    o.oldNaming = l.oldNaming;
    auto w = Make(Release(), o);
    // The entries hold about 670,000 bytes, which stored unpacked need at least five volumes of
    // 150,000. The assertion stops the test if the set is too short to exercise volume changes.
    if (l.volumeSize) {
        ASSERT_GE(w.volumes.size(), 5u);
    }

    EXPECT_TRUE(Run(w.volumes[0]));
    EXPECT_EQ(log, Extracted(NamesOf(Release())));
    EXPECT_EQ(volumes, Notified(w));
    EXPECT_EQ(FilesUnder(td / "out"), FilesOf(Release(), NamesOf(Release())));
    // FilesOf drops directories, so the comparison of files cannot show whether the folder entry
    // was created.
    EXPECT_TRUE(fs::is_directory(td / "out/Docs"));
    ExpectStreamed(Release());
    EXPECT_TRUE(blocks["empty.txt"].sizes.empty()) << "an empty entry has no data block";
    // With a single block the running total equals the block size, and a Position that failed to
    // add up would go unnoticed.
    EXPECT_GE(blocks["data/big.bin"].sizes.size(), 2u) << "the fixture must show Position adding up";
}

// The label becomes part of the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sets, RarRealLayout,
                         ::testing::Values(Layout{"rar4_single", 4, 0, false}, Layout{"rar5_single", 5, 0, false},
                                           Layout{"rar4_parts", 4, 150000, false}, Layout{"rar4_r00", 4, 150000, true},
                                           Layout{"rar5_parts", 5, 150000, false}, Layout{"rar5_r00", 5, 150000, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- the name filter ----

struct Pick {
    const char* label;
    std::vector<std::string> list;
    // The log follows the walk through the archive and not the order of the filter list, so these
    // names must be listed in archive order.
    std::vector<std::string> extracted; // in archive order
};

class RarRealFilter : public RarReal, public ::testing::WithParamInterface<int> {};

// One component serves all picks in turn, which also checks that a new filter list replaces the
// one before it.
TEST_P(RarRealFilter, PicksFullStoredNamesIgnoringCaseAndSkipsTheRestSilently)
{
    rarwriter::Options o;
    o.format = GetParam();
    o.volumeSize = 150000;
    auto w = Make(Release(), o);
    const std::string nonAscii = Release()[4].name;
    const std::vector<Pick> picks = {
        {"full name in another letter case", {"docs/readme.TXT"}, {"Docs/ReadMe.txt"}},
        {"a name without its folder part matches nothing", {"ReadMe.txt", "big.bin", "Ubung"}, {}},
        {"a folder name picks the folder entry alone", {"DOCS"}, {"Docs"}},
        {"several, with one that is not in the archive", {nonAscii, "TAIL.BIN", "missing.txt"}, {nonAscii, "tail.bin"}},
        {"the same name three times", {"data/big.bin", "DATA/BIG.BIN", "Data/Big.Bin"}, {"data/big.bin"}},
        {"last entry only, after the whole set is skipped", {"tail.bin"}, {"tail.bin"}},
    };
    // Gives each pick its own output folder, so files from an earlier pick cannot hide a missing
    // one or show up as extra.
    int n = 0;
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.label);
        platform::TStringList list;
        for (const std::string& s : p.list)
            list.Add(s);
        rar.SetFilesToExtract(list);
        const std::string out = "out" + std::to_string(n++);
        EXPECT_TRUE(Run(w.volumes[0], out));
        EXPECT_EQ(log, Extracted(p.extracted));
        EXPECT_EQ(volumes, Notified(w)) << "skipping still walks every volume once";
        EXPECT_EQ(FilesUnder(td / out), FilesOf(Release(), p.extracted));
        // Safe with the full list because a skipped entry has no record; if one had streamed data,
        // the log comparison would already differ.
        ExpectStreamed(Release());
    }
    EXPECT_EQ(rar.FilesToExtract().Count(), 1) << "duplicates are kept once";
    // Numbering starts at 0, so out2 belongs to the third pick, "DOCS". The folder must exist
    // while the file inside it stays unextracted, showing that a folder name does not act as a
    // prefix.
    EXPECT_TRUE(fs::is_directory(td / "out2/Docs"));
    EXPECT_FALSE(fs::exists(td / "out2/Docs/ReadMe.txt"));
}

INSTANTIATE_TEST_SUITE_P(Formats, RarRealFilter, ::testing::Values(4, 5),
                         [](const auto& info) { return "rar" + std::to_string(info.param); });

// ---- Stop ----

struct StopCase {
    const char* label;
    // Called right before the run, after the hooks and the queue of the previous case have been
    // cleared.
    std::function<void()> arrange;
    Log log;
    std::vector<std::string> extracted;
};

class RarRealStop : public RarReal {
protected:
    void StopInOnExtracting(const std::string& entry)
    {
        // The entry name is captured by copy because the hook is called long after this function
        // has returned.
        onExtracting = [this, entry](const std::string& e) {
            if (e == entry)
                rar.SetStop(true);
        };
    }
    // A Cancel click as the message loop delivers it: queued, run when a handler processes messages.
    void QueueCancel()
    {
        // The "Cancel" line marks in the log when the click was really delivered, which can be
        // later than when it was queued.
        pending.push_back([this] {
            log.push_back("Cancel");
            rar.SetStop(true);
        });
    }
};

// The flag is read before OnExtracting fires. Set in OnExtracting(a.bin), it comes too late for
// a.bin, which is extracted whole, and ends the run at b.txt. Set before the run, it is seen at
// the first header and the log stays empty.
TEST_F(RarRealStop, IsReadOncePerEntryAfterItsHeader)
{
    const std::vector<Item> items = {File("a.bin", Random(600000, 3)), File("b.txt", "bee"), File("c.txt", "sea")};
    rarwriter::Options o;
    o.volumeSize = 200000;
    auto w = Make(items, o);
    ASSERT_GE(w.volumes.size(), 3u);
    const std::vector<StopCase> cases = {
        {"set before the run", [this] { rar.SetStop(true); }, {}, {}},
        {"set in OnExtracting of the first entry",
         [this] { StopInOnExtracting("a.bin"); },
         Extracted({"a.bin"}),
         {"a.bin"}},
        {"set in OnExtracting of the second entry",
         [this] { StopInOnExtracting("b.txt"); },
         Extracted({"a.bin", "b.txt"}),
         {"a.bin", "b.txt"}},
        {"by a Cancel click that a data handler processes mid-entry",
         [this] {
             // Queued at block 0 only; queuing at every block would put several "Cancel" lines
             // into the log.
             onBlock = [this](const std::string&, int block) {
                 if (block == 0)
                     QueueCancel();
             };
         },
         {"OnExtracting(a.bin)", "Cancel", "OnExtract(a.bin,ok)"},
         {"a.bin"}},
        {"by a Cancel click queued before the run, processed by the first handler that processes messages",
         [this] { QueueCancel(); },
         {"OnExtracting(a.bin)", "Cancel", "OnExtract(a.bin,ok)"},
         {"a.bin"}},
    };
    int n = 0;
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Run leaves the hooks and the queue alone, so a stop arranged for one case would
        // otherwise fire in the next.
        onExtracting = nullptr;
        onBlock = nullptr;
        pending.clear();
        c.arrange();
        const std::string out = "out" + std::to_string(n++);
        // A stopped run still counts as successful, and the flag must be down again when it
        // returns.
        EXPECT_TRUE(Run(w.volumes[0], out));
        EXPECT_FALSE(rar.Stop());
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(FilesUnder(td / out), FilesOf(items, c.extracted));
        ExpectStreamed(items);

        // The request is used up: the next run goes through.
        onExtracting = nullptr;
        // The hooks have to go before the second run, or they would request the stop again and the
        // test could not tell a leftover flag from a new request.
        onBlock = nullptr;
        EXPECT_TRUE(Run(w.volumes[0], out + "again"));
        EXPECT_EQ(log, Extracted(NamesOf(items)));
        EXPECT_EQ(volumes, Notified(w));
    }
}

// ---- the comment ----

class RarRealComment : public RarReal, public ::testing::WithParamInterface<int> {};

TEST_P(RarRealComment, FiresOnceBeforeTheEntriesOnlyWhenThereIsOne)
{
    const std::vector<Item> items = {File("a.bin", Random(100000, 4)), File("b.txt", "bee")};
    const std::string text = "Release notes\r\nsecond line";
    rarwriter::Options o;
    o.format = GetParam();
    o.volumeSize = 40000; // the comment is repeated in every volume
    o.comment = text;
    // The two sets get different names so that both exist at once and the same component can open
    // them one after the other.
    auto commented = Make(items, o, "arc/commented.rar");
    o.comment.clear();
    auto plain = Make(items, o, "arc/plain.rar");

    EXPECT_TRUE(Run(commented.volumes[0], "c"));
    // The reported size counts the terminating zero: the text has 26 characters, so the event must
    // carry 27. Comparing the whole log also proves that the event comes first and is not repeated
    // for later volumes.
    EXPECT_EQ(log,
              Cat({"OnComment(" + std::to_string(text.size() + 1) + "," + text + ")"}, Extracted({"a.bin", "b.txt"})));
    EXPECT_EQ(FilesUnder(td / "c"), FilesOf(items, {"a.bin", "b.txt"}));

    // Run second on purpose: a comment kept from the first archive would show up here as an extra
    // line.
    EXPECT_TRUE(Run(plain.volumes[0], "p"));
    EXPECT_EQ(log, Extracted({"a.bin", "b.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, RarRealComment, ::testing::Values(4, 5),
                         [](const auto& info) { return "rar" + std::to_string(info.param); });

// ---- the password ----

struct PasswordCase {
    const char* label;
    bool handler;
    std::string answer;
    int code; // the library's answer: a wrong password was set (24) or none (22)
};

class RarRealPassword : public RarReal, public ::testing::WithParamInterface<int> {};

TEST_P(RarRealPassword, IsAskedForTheEncryptedEntryAndSetOnlyWhenNotEmpty)
{
    Item secret = File("secret.txt", "plain but flagged");
    // The item is flagged as encrypted while the options hold no password, so no answer can open
    // it. Each case differs just in the error code and in whether the handler was called.
    secret.encrypted = true;
    const std::vector<Item> items = {File("open.txt", "open"), secret, File("after.txt", "after")};
    rarwriter::Options o;
    o.format = GetParam();
    auto w = Make(items, o);
    const std::vector<PasswordCase> cases = {
        {"a password is given", true, "letmein", ERAR_BAD_PASSWORD},
        {"the answer is empty", true, "", ERAR_MISSING_PASSWORD},
        {"no handler", false, "", ERAR_MISSING_PASSWORD},
    };
    int n = 0;
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The handler set below holds a reference to the current case, so it is dropped at the
        // start of each round and never used with a case it was not made for.
        rar.OnReqPassword = nullptr;
        if (c.handler)
            rar.OnReqPassword = [this, &c](platform::TComponent* Sender, const RARHeaderData& eFile,
                                           std::string& Password) {
                EXPECT_EQ(Sender, &rar);
                EXPECT_TRUE(eFile.Flags & RHDF_ENCRYPTED);
                // Logs the password as it arrives, before the answer is filled in. The expected
                // line "OnReqPassword(secret.txt,)" therefore also checks that nothing is carried
                // over from the case before.
                log.push_back("OnReqPassword(" + Name(eFile) + "," + Password + ")");
                Password = c.answer;
            };
        const std::string out = "out" + std::to_string(n++);
        EXPECT_FALSE(Run(w.volumes[0], out));
        Log expected = Cat(Extracted({"open.txt"}), {"OnExtracting(secret.txt)"});
        if (c.handler)
            expected.push_back("OnReqPassword(secret.txt,)");
        // The entry is reported as failed first and the error follows. No line for after.txt is
        // expected, since this error ends the run, unlike damaged data.
        expected = Cat(expected, {"OnExtract(secret.txt,failed)", "OnError(" + std::to_string(c.code) + ")"});
        EXPECT_EQ(log, expected) << "the run ends at an entry it cannot decrypt";
        EXPECT_EQ(FilesUnder(td / out), FilesOf(items, {"open.txt"}));
        // RAR 4 tells a wrong password only from the checksum, after the data went by.
        if (GetParam() == 5 || c.code == ERAR_MISSING_PASSWORD) {
            EXPECT_TRUE(blocks["secret.txt"].sizes.empty()) << "no data of the encrypted entry is reported";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RarRealPassword, ::testing::Values(4, 5),
                         [](const auto& info) { return "rar" + std::to_string(info.param); });

struct SealedCase {
    const char* label;
    bool headers;       // the file list is encrypted too
    std::string answer; // what the handler gives
    bool result;
    int error; // OnError's code, 0 for none
};

class RarRealSealed : public RarReal, public ::testing::WithParamInterface<SealedCase> {};

// Really encrypted sets: asked once per run (before the first header when the file list is
// encrypted, before the first encrypted entry otherwise), the answer kept for the entries after.
TEST_P(RarRealSealed, AsksOnceAndKeepsTheAnswer)
{
    const SealedCase c = GetParam();
    Item one = File("one.txt", "first secret");
    Item two = File("two.bin", std::string(70000, 'x'));
    // The first entry stays readable, so with plain headers the run gets past it and the question
    // comes at one.txt.
    one.encrypted = two.encrypted = true;
    const std::vector<Item> items = {File("open.txt", "open"), one, two};
    rarwriter::Options o;
    o.format = 5;
    o.password = "right one";
    o.encryptHeaders = c.headers;
    o.kdfLog2 = 6;
    auto w = Make(items, o);
    std::vector<std::string> asked;
    // Captures the local list and case by reference, which holds because the single run takes
    // place in this same scope.
    rar.OnReqPassword = [&](platform::TComponent* Sender, const RARHeaderData& eFile, std::string& Password) {
        EXPECT_EQ(Sender, &rar);
        asked.push_back(Name(eFile) + "," + Password);
        // Answers only when no password is there yet. If the component lost the first answer, a
        // later request would arrive empty and the loop below would catch it.
        if (Password.empty())
            Password = c.answer;
    };
    EXPECT_EQ(Run(w.volumes[0]), c.result);
    // The first request is before the first header (no name) or at the first encrypted entry;
    // later ones get the password the first answer left.
    ASSERT_FALSE(asked.empty());
    // Recorded as "name,password": with encrypted headers no name is known yet, so the first entry
    // is just ",", otherwise "one.txt,".
    EXPECT_EQ(asked[0], (c.headers ? std::string() : std::string("one.txt")) + ",");
    for (size_t i = 1; i < asked.size(); ++i)
        EXPECT_EQ(asked[i].substr(asked[i].find(',') + 1), c.answer);
    if (c.error == 0) {
        EXPECT_EQ(FilesUnder(td / "out"), FilesOf(items, NamesOf(items)));
        return;
    }
    // Only the last line is compared, because the events before it depend on the case: with
    // readable headers open.txt is extracted first, with encrypted ones the run can fail before
    // any entry.
    EXPECT_EQ(log.back(), "OnError(" + std::to_string(c.error) + ")");
    EXPECT_EQ(FilesUnder(td / "out").count("one.txt"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Passwords, RarRealSealed,
                         ::testing::Values(SealedCase{"right", false, "right one", true, 0},
                                           SealedCase{"wrong", false, "wrong one", false, ERAR_BAD_PASSWORD},
                                           SealedCase{"refused", false, "", false, ERAR_MISSING_PASSWORD},
                                           SealedCase{"headers_right", true, "right one", true, 0},
                                           SealedCase{"headers_wrong", true, "wrong one", false, ERAR_BAD_PASSWORD},
                                           SealedCase{"headers_refused", true, "", false, ERAR_MISSING_PASSWORD}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- damaged data ----

struct DamageCase {
    const char* label;
    int format;
    bool flipByte; // otherwise the stored checksum is wrong
    uint64_t volumeSize;
};

class RarRealDamage : public RarReal, public ::testing::WithParamInterface<DamageCase> {};

// Damage is tested in two forms, a wrong stored checksum over good data and a changed byte under a
// good checksum. Both must cost this one entry and leave its neighbours intact.
TEST_P(RarRealDamage, FailsThatEntryAndGoesOnToTheNext)
{
    const DamageCase d = GetParam();
    Item bad = File("bad.bin", Random(150000, 5));
    bad.badCrc = !d.flipByte;
    const std::vector<Item> items = {File("a.txt", "before"), bad, File("c.txt", "after")};
    rarwriter::Options o;
    o.format = d.format;
    o.volumeSize = d.volumeSize;
    auto w = Make(items, o);
    if (d.flipByte) {
        // The last piece of the entry, so that the damage lies in a later volume.
        const rarwriter::DataSpan* last = nullptr;
        for (const auto& s : w.spans)
            if (s.name == "bad.bin")
                last = &s;
        ASSERT_TRUE(last);
        // Opening for both reading and writing keeps the existing content; opening for writing
        // alone would empty the volume.
        std::fstream f(last->volume, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(static_cast<std::streamoff>(last->offset + last->size / 2));
        char c = 0;
        f.get(c);
        // Reading the byte moved the position on by one, and a file stream needs a seek between
        // reading and writing. With an offset of 100 and a size of 40, both seeks go to byte 120.
        f.seekp(static_cast<std::streamoff>(last->offset + last->size / 2));
        // Exclusive-or with 0x40 turns over one bit, so the new byte differs from the old one
        // whatever its value was.
        f.put(static_cast<char>(c ^ 0x40));
    }

    // The overall result is false although the last entry succeeds: one failed entry is enough.
    // Error 12 in the log is the library's ERAR_BAD_DATA.
    EXPECT_FALSE(Run(w.volumes[0]));
    EXPECT_EQ(log, Cat(Cat(Extracted({"a.txt"}), {"OnExtracting(bad.bin)", "OnExtract(bad.bin,failed)", "OnError(12)"}),
                       Extracted({"c.txt"})));
    EXPECT_EQ(FilesUnder(td / "out"), FilesOf(items, {"a.txt", "c.txt"})) << "no damaged file is left";
    // The walk goes on through the remaining volumes after the failure, with one notification
    // each.
    EXPECT_EQ(volumes, Notified(w));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RarRealDamage,
                         ::testing::Values(DamageCase{"rar4_checksum", 4, false, 0},
                                           DamageCase{"rar5_checksum", 5, false, 0},
                                           DamageCase{"rar4_flipped_byte_in_a_set", 4, true, 40000},
                                           DamageCase{"rar5_flipped_byte_in_a_set", 5, true, 40000}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- missing volumes ----

struct MissingCase {
    const char* label;
    int format;
    bool oldNaming;
    int answer; // to RAR_VOL_ASK
};

class RarRealMissing : public RarReal, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(RarRealMissing, MiddleVolumeEndsTheRunWithTheMissingVolumeCode)
{
    const MissingCase m = GetParam();
    // The middle entry is larger than three volumes, so removing the second volume cuts it while
    // its data is being read.
    const std::vector<Item> items = {File("first.txt", "ok"), File("big.bin", Random(100000, 6)),
                                     File("last.txt", "never reached")};
    rarwriter::Options o;
    o.format = m.format;
    o.oldNaming = m.oldNaming;
    o.volumeSize = 30000;
    auto w = Make(items, o);
    ASSERT_GE(w.volumes.size(), 4u);
    const std::string gone = w.volumes[1];
    ASSERT_TRUE(fs::remove(gone));
    askAnswer = m.answer;

    EXPECT_FALSE(Run(w.volumes[0]));
    EXPECT_EQ(log, Cat(Extracted({"first.txt"}), {"OnExtracting(big.bin)", "OnExtract(big.bin,failed)",
                                                  "OnError(" + std::to_string(ERAR_MISSING_VOLUME) + ")"}));
    ASSERT_FALSE(volumes.empty());
    // A positive answer means "try again", and since the volume never turns up the question
    // repeats up to the component's limit. An answer of 0 gives up after the first question.
    EXPECT_EQ(volumes.size(), m.answer > 0 ? size_t(TRAR::MaxVolumeAsks) : 1u)
        << "the question is not asked without end";
    // Each event must be a question (mode 0) about the removed volume. A mode 1 line would mean
    // that a volume was reported as opened.
    for (const std::string& v : volumes)
        EXPECT_EQ(v, gone + ",0");
    EXPECT_EQ(FilesUnder(td / "out"), FilesOf(items, {"first.txt"})) << "no truncated file is left";
}

// A volume that holds only whole entries goes missing: the library finds it out at a header read.
TEST_P(RarRealMissing, VolumeMissingBetweenEntriesIsNotReportedAsSuccess)
{
    const MissingCase m = GetParam();
    rarwriter::Options o;
    o.format = m.format;
    o.oldNaming = m.oldNaming;
    o.volumeSize = 30000;
    // The size for which the first entry ends in the first volume and the next header opens the second.
    std::vector<Item> items;
    // Declared outside the loop because the set found last is the one the test goes on to use.
    rarwriter::Written w;
    // If the first entry is too small, the second one starts in the first volume as well; if too
    // large, the first one spills over. Headers take up some of the 30,000 bytes, so the fitting
    // size is searched for byte by byte. The loop ends once items is filled, before the matching
    // set could be replaced.
    for (size_t size = 29600; size < 30000 && items.empty(); ++size) {
        std::vector<Item> candidate = {File("a.bin", Random(size, 7)), File("b.txt", "never reached")};
        w = Make(candidate, o, "arc/edge" + std::to_string(size) + ".rar");
        // Starts false for a set of one volume, which can never qualify. It then stays true only
        // while every piece of a.bin lies in the first volume, whereas one piece of b.txt there is
        // enough to set bInFirst.
        bool aInFirst = w.volumes.size() >= 2, bInFirst = false;
        for (const auto& span : w.spans) {
            aInFirst = aInFirst && (span.name != "a.bin" || span.volume == w.volumes[0]);
            bInFirst = bInFirst || (span.name == "b.txt" && span.volume == w.volumes[0]);
        }
        if (aInFirst && !bInFirst)
            items = candidate;
    }
    ASSERT_FALSE(items.empty()) << "no entry size puts a volume boundary between two entries";
    const std::string gone = w.volumes[1];
    ASSERT_TRUE(fs::remove(gone));
    askAnswer = m.answer;

    EXPECT_FALSE(Run(w.volumes[0]));
    // No entry is open when the volume is found missing, so the error stands alone, with no
    // OnExtracting or failed OnExtract for b.txt. Without it the run would look like a normal end
    // of the archive.
    EXPECT_EQ(log, Cat(Extracted({"a.bin"}), {"OnError(" + std::to_string(ERAR_MISSING_VOLUME) + ")"}));
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.size(), m.answer > 0 ? size_t(TRAR::MaxVolumeAsks) : 1u)
        << "the question is not asked without end";
    for (const std::string& v : volumes)
        EXPECT_EQ(v, gone + ",0");
    EXPECT_EQ(FilesUnder(td / "out"), FilesOf(items, {"a.bin"}));
}

// Four of the eight combinations, chosen so that each answer meets both formats and both naming
// schemes.
INSTANTIATE_TEST_SUITE_P(Sets, RarRealMissing,
                         ::testing::Values(MissingCase{"rar4_parts_retry", 4, false, 1},
                                           MissingCase{"rar4_r00_give_up", 4, true, 0},
                                           MissingCase{"rar5_parts_give_up", 5, false, 0},
                                           MissingCase{"rar5_r00_retry", 5, true, 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// The first volume is opened directly, so its absence brings no volume question, and the output
// folder must not be created for a run that never reached an entry.
TEST_F(RarReal, MissingFirstVolumeIsTheOpenCodeAlone)
{
    EXPECT_FALSE(Run(td / "arc/none.part1.rar"));
    EXPECT_EQ(log, (Log{"OnError(" + std::to_string(ERAR_EOPEN) + ")"}));
    EXPECT_TRUE(volumes.empty());
    EXPECT_FALSE(fs::exists(td / "out"));
}

} // namespace
