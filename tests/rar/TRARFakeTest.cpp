// TRAR against the scripted library: the call protocol, every failure code,
// and the codes the real library seldom gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rar/RARArc.h"
#include "tests/rar/FakeUnrar.h"

using fake::Block;
using fake::Entry;
using fake::Volume;
using Log = std::vector<std::string>;

namespace {

Entry E(const std::string& name) { return Entry{.name = name}; }

std::string Name(const RARHeaderData& h) { return std::string(h.FileName, strnlen(h.FileName, sizeof h.FileName)); }

// Wires every fired event but OnReqPassword so that it writes a line into the library's log.
void Wire(TRAR& rar)
{
    rar.OnReqPassword = nullptr;
    rar.OnError = [&rar](platform::TComponent* Sender, int Error) {
        EXPECT_EQ(Sender, &rar);
        fake::Log("OnError(" + std::to_string(Error) + ")");
    };
    rar.OnComment = [&rar](platform::TComponent* Sender, const TComment& Comment) {
        EXPECT_EQ(Sender, &rar);
        fake::Log("OnComment(" + std::to_string(Comment.CmtSize) + "," + Comment.CmtBuf + ")");
    };
    rar.OnExtracting = [&rar](platform::TComponent* Sender, const RARHeaderData& eFile) {
        EXPECT_EQ(Sender, &rar);
        fake::Log("OnExtracting(" + Name(eFile) + ")");
    };
    rar.OnExtract = [&rar](platform::TComponent* Sender, const RARHeaderData& eFile, bool Result) {
        EXPECT_EQ(Sender, &rar);
        fake::Log("OnExtract(" + Name(eFile) + "," + (Result ? "ok" : "failed") + ")");
    };
    rar.OnProcessData = [&rar](platform::TComponent* Sender, char* Addr, int BlockSize, int Position) {
        EXPECT_EQ(Sender, &rar);
        EXPECT_EQ(reinterpret_cast<unsigned char*>(Addr), fake::record.blocks.back());
        fake::Log("OnProcessData(" + std::to_string(BlockSize) + "," + std::to_string(Position) + ")");
        return 1;
    };
    rar.OnVolumeChange = [&rar](platform::TComponent* Sender, char* ArcName, int Mode) {
        EXPECT_EQ(Sender, &rar);
        EXPECT_EQ(ArcName, fake::record.volumeNames.back());
        fake::Log(std::string("OnVolumeChange(") + ArcName + "," + std::to_string(Mode) + ")");
        return 1;
    };
}

class RarFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::Reset();
        rar.SetArchiveName("/media/set/data.rar");
        rar.SetTargetDir("/home/user/Game");
        Wire(rar);
    }

    bool Run() { return rar.ExtractArchive(); }

    TRAR rar{nullptr};
};

// The lines a run writes before its first header: open, then both callbacks.
const Log Opened = {"open", "setvol", "setdata"};

Log Cat(Log a, const Log& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Log Extracted(const std::string& name)
{
    return {"read", "OnExtracting(" + name + ")", "extract", "OnExtract(" + name + ",ok)"};
}

} // namespace

// One row per situation of the failure table, checked by the whole log: what
// was reported, in which order, and whether the run went on or was closed.
TEST_F(RarFake, FailureTable)
{
    struct Row {
        const char* situation;
        std::function<void(TRAR&)> arrange;
        Log log;
        bool result;
    };
    const std::vector<Row> rows = {
        {"archive name empty", [](TRAR& r) { r.SetArchiveName(""); }, {"OnError(13)"}, false},
        {"open fails, a handle comes back",
         [](TRAR&) {
             fake::script.openResult = ERAR_EOPEN;
             fake::script.cmtState = RAR_CMT_COMPLETE;
             fake::script.comment = "c";
         },
         {"open", "close", "OnError(15)"},
         false},
        {"open fails, no handle",
         [](TRAR&) {
             fake::script.openResult = ERAR_BAD_ARCHIVE;
             fake::script.giveHandle = false;
         },
         {"open", "OnError(13)"},
         false},
        {"header read returns 12",
         [](TRAR&) {
             fake::script.entries = {E("a"), Entry{.readCode = ERAR_BAD_DATA}, E("never")};
         },
         Cat(Cat(Opened, Extracted("a")), {"read", "OnError(12)", "close"}), true},
        {"header read returns 12 after a failed entry",
         [](TRAR&) {
             fake::script.entries = {Entry{.name = "a", .extractCode = ERAR_ECREATE}, Entry{.readCode = ERAR_BAD_DATA}};
         },
         Cat(Opened, {"read", "OnExtracting(a)", "extract", "OnExtract(a,failed)", "OnError(16)", "read", "OnError(12)",
                      "close"}),
         false},
        {"header read returns 10", [](TRAR&) { fake::script.entries = {E("a")}; },
         Cat(Cat(Opened, Extracted("a")), {"read", "close"}), true},
        {"header read returns another code",
         [](TRAR&) {
             fake::script.entries = {E("a"), Entry{.readCode = ERAR_EREAD}, E("never")};
         },
         Cat(Cat(Opened, Extracted("a")), {"read", "OnError(18)", "close"}), false},
        {"header read finds the next volume missing",
         [](TRAR&) {
             fake::script.entries = {E("a"), Entry{.readCode = ERAR_MISSING_VOLUME}, E("never")};
         },
         Cat(Cat(Opened, Extracted("a")), {"read", "OnError(40)", "close"}), false},
        {"first header read finds damaged headers",
         [](TRAR&) {
             fake::script.entries = {Entry{.readCode = ERAR_BAD_ARCHIVE}, E("never")};
         },
         Cat(Opened, {"read", "OnError(13)", "close"}), false},
        {"the walk ends in a read error after every entry",
         [](TRAR&) {
             fake::script.entries = {E("a")};
             fake::script.endCode = ERAR_EREAD;
         },
         Cat(Cat(Opened, Extracted("a")), {"read", "OnError(18)", "close"}), false},
        {"header read returns the end at once", [](TRAR&) {}, Cat(Opened, {"read", "close"}), true},
        {"skip fails",
         [](TRAR& r) {
             r.FilesToExtract().Add("b");
             fake::script.entries = {Entry{.name = "a", .skipCode = ERAR_BAD_DATA}, E("b")};
         },
         Cat(Opened, {"read", "skip", "OnError(12)", "close"}), false},
        {"extract returns 16",
         [](TRAR&) {
             fake::script.entries = {Entry{.name = "a", .extractCode = ERAR_ECREATE}, E("b")};
         },
         Cat(Cat(Opened, {"read", "OnExtracting(a)", "extract", "OnExtract(a,failed)", "OnError(16)"}),
             Cat(Extracted("b"), {"read", "close"})),
         false},
        {"extract returns 12",
         [](TRAR&) {
             fake::script.entries = {Entry{.name = "a", .extractCode = ERAR_BAD_DATA}, E("b")};
         },
         Cat(Cat(Opened, {"read", "OnExtracting(a)", "extract", "OnExtract(a,failed)", "OnError(12)"}),
             Cat(Extracted("b"), {"read", "close"})),
         false},
        {"extract returns 19",
         [](TRAR&) {
             fake::script.entries = {E("a"), Entry{.name = "b", .extractCode = ERAR_EWRITE}, E("never")};
         },
         Cat(Cat(Opened, Extracted("a")),
             {"read", "OnExtracting(b)", "extract", "OnExtract(b,failed)", "OnError(19)", "close"}),
         false},
        {"extract returns 24",
         [](TRAR&) {
             fake::script.entries = {Entry{.name = "a", .extractCode = ERAR_BAD_PASSWORD}, E("never")};
         },
         Cat(Opened, {"read", "OnExtracting(a)", "extract", "OnExtract(a,failed)", "OnError(24)", "close"}), false},
        {"extract returns 40",
         [](TRAR&) {
             fake::script.entries = {Entry{.name = "a", .extractCode = ERAR_MISSING_VOLUME}, E("never")};
         },
         Cat(Opened, {"read", "OnExtracting(a)", "extract", "OnExtract(a,failed)", "OnError(40)", "close"}), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.situation);
        fake::Reset();
        TRAR r(nullptr);
        r.SetArchiveName("a.rar");
        Wire(r);
        row.arrange(r);
        EXPECT_EQ(r.ExtractArchive(), row.result);
        EXPECT_EQ(fake::record.log, row.log);
        EXPECT_FALSE(fake::record.wrongHandle);
    }
}

TEST_F(RarFake, EmptyArchiveNameLeavesCurrentRARAlone)
{
    fake::script.entries = {E("a")};
    ASSERT_TRUE(Run());
    ASSERT_EQ(CurrentRAR, &rar);
    TRAR other(nullptr);
    bool reported = false;
    other.OnError = [&](platform::TComponent*, int Error) { reported = Error == ERAR_BAD_ARCHIVE; };
    fake::Reset();
    EXPECT_FALSE(other.ExtractArchive());
    EXPECT_TRUE(reported);
    EXPECT_EQ(CurrentRAR, &rar);
    EXPECT_TRUE(fake::record.log.empty());
}

TEST_F(RarFake, OpenFailureFiresNoCommentOrEntryEvents)
{
    fake::script.openResult = ERAR_EOPEN;
    fake::script.cmtState = RAR_CMT_COMPLETE;
    fake::script.comment = "hello";
    fake::script.entries = {E("a")};
    EXPECT_FALSE(Run());
    EXPECT_EQ(fake::CallCount("On"), 1);
    EXPECT_EQ(fake::record.closes, 1);
}

TEST_F(RarFake, RecordsPassedToTheLibrary)
{
    TComment* seen = nullptr;
    rar.OnComment = [&](platform::TComponent*, const TComment& Comment) { seen = const_cast<TComment*>(&Comment); };
    fake::script.cmtState = RAR_CMT_COMPLETE;
    fake::script.comment = "x";
    fake::script.entries = {E("a"), Entry{.name = "b", .extractCode = ERAR_ECREATE}, E("c")};
    ASSERT_FALSE(Run());

    EXPECT_EQ(fake::record.openArcName, "/media/set/data.rar");
    EXPECT_EQ(fake::record.openMode, unsigned(RAR_OM_EXTRACT));
    EXPECT_EQ(fake::record.openCmtBufSize, 65535u);
    EXPECT_EQ(fake::record.headerCmtBufSize, 65535u);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(fake::record.openCmtBuf, seen->CmtBuf);
    EXPECT_EQ(fake::record.headerCmtBuf, seen->CmtBuf);
    EXPECT_EQ(sizeof seen->CmtBuf, 65536u);
    EXPECT_EQ(sizeof seen->CmtSize, 4u);

    // One destination for the whole run, and never a new name.
    ASSERT_EQ(fake::record.destPaths.size(), 3u);
    EXPECT_EQ(fake::record.destPaths, (std::vector<std::string>(3, "/home/user/Game")));
    EXPECT_EQ(fake::record.destPointers, (std::vector<char*>(3, fake::record.destPointers.front())));
    EXPECT_FALSE(fake::record.destNameNotNull);
    EXPECT_FALSE(fake::record.wrongHandle);
}

TEST_F(RarFake, EmptyTargetDirPassesNullAndLaterChangesDoNotMoveTheRun)
{
    rar.SetTargetDir("");
    rar.OnExtracting = [&](platform::TComponent*, const RARHeaderData&) { rar.SetTargetDir("/elsewhere"); };
    fake::script.entries = {E("a"), E("b")};
    ASSERT_TRUE(Run());
    EXPECT_EQ(fake::record.destPaths, (std::vector<std::string>{"<null>", "<null>"}));
}

TEST_F(RarFake, CommentFiresOnlyWhenReadCompletely)
{
    struct Row {
        unsigned state;
        std::string comment;
        Log log;
    };
    const std::string big(70000, 'c');
    const std::vector<Row> rows = {
        {RAR_CMT_COMPLETE, "Welcome", Cat({"open", "OnComment(8,Welcome)"}, {"setvol", "setdata", "read", "close"})},
        {RAR_CMT_NONE, "", Cat(Opened, {"read", "close"})},
        {ERAR_SMALL_BUF, big, Cat(Opened, {"read", "close"})},
        {ERAR_BAD_DATA, "x", Cat(Opened, {"read", "close"})},
        {ERAR_UNKNOWN_FORMAT, "x", Cat(Opened, {"read", "close"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        fake::Reset();
        fake::script.cmtState = row.state;
        fake::script.comment = row.comment;
        EXPECT_TRUE(Run());
        EXPECT_EQ(fake::record.log, row.log);
    }
}

// A comment that fills the announced size still ends in a zero, inside the buffer.
TEST_F(RarFake, LongestCommentStaysTerminated)
{
    fake::script.cmtState = RAR_CMT_COMPLETE;
    fake::script.comment = std::string(70000, 'c');
    uint32_t size = 0;
    size_t length = 0;
    rar.OnComment = [&](platform::TComponent*, const TComment& Comment) {
        size = Comment.CmtSize;
        length = strnlen(Comment.CmtBuf, sizeof Comment.CmtBuf);
        EXPECT_EQ(Comment.CmtBuf[65535], '\0');
    };
    ASSERT_TRUE(Run());
    EXPECT_EQ(size, 65535u);
    EXPECT_EQ(length, 65534u);
}

TEST_F(RarFake, UnassignedEventsRegisterNoCallbacks)
{
    rar.OnProcessData = nullptr;
    rar.OnVolumeChange = nullptr;
    fake::script.entries = {
        Entry{.name = "a", .onRead = {Volume("v2", RAR_VOL_NOTIFY)}, .onExtract = {Block(10), Block(20)}}};
    ASSERT_TRUE(Run());
    EXPECT_EQ(fake::record.log, Cat({"open"}, Cat(Extracted("a"), {"read", "close"})));
    EXPECT_TRUE(fake::record.blocks.empty());

    // With only one of them assigned, only its callback is registered.
    fake::Reset();
    Wire(rar);
    rar.OnVolumeChange = nullptr;
    ASSERT_TRUE(Run());
    EXPECT_EQ(fake::record.log, (Log{"open", "setdata", "read", "close"}));
}

// A run with every event unassigned fires nothing and still extracts.
TEST_F(RarFake, NothingAssigned)
{
    TRAR bare(nullptr);
    bare.SetArchiveName("a.rar");
    fake::script.entries = {Entry{.name = "a", .extractCode = ERAR_ECREATE},
                            Entry{.name = "b", .flags = RHDF_ENCRYPTED}};
    EXPECT_FALSE(bare.ExtractArchive());
    EXPECT_EQ(fake::record.log, (Log{"open", "read", "extract", "read", "extract", "read", "close"}));
    bare.SetArchiveName("");
    EXPECT_FALSE(bare.ExtractArchive());
}

TEST_F(RarFake, PositionAddsUpPerExtractedEntry)
{
    int answer = 7;
    rar.OnProcessData = [&](platform::TComponent*, char*, int BlockSize, int Position) {
        fake::Log("OnProcessData(" + std::to_string(BlockSize) + "," + std::to_string(Position) + ")");
        return answer++;
    };
    rar.FilesToExtract().Add("a");
    rar.FilesToExtract().Add("c");
    fake::script.entries = {
        Entry{.name = "a", .onExtract = {Block(100), Block(50), Block(25)}},
        Entry{.name = "b", .onExtract = {Block(1000)}},
        Entry{.name = "c", .onExtract = {Block(10), Block(65536)}},
    };
    ASSERT_TRUE(Run());
    EXPECT_EQ(
        fake::record.log,
        Cat(Opened, {"read", "OnExtracting(a)", "extract", "OnProcessData(100,100)", "OnProcessData(50,150)",
                     "OnProcessData(25,175)", "OnExtract(a,ok)", "read", "skip", "read", "OnExtracting(c)", "extract",
                     "OnProcessData(10,10)", "OnProcessData(65536,65546)", "OnExtract(c,ok)", "read", "close"}));
    // The handler's answers go back to the library unchanged.
    EXPECT_EQ(fake::record.answers, (std::vector<int>{7, 8, 9, 10, 11}));
}

TEST_F(RarFake, VolumeChangesPassThrough)
{
    std::vector<int> modes;
    rar.OnVolumeChange = [&](platform::TComponent* Sender, char* ArcName, int Mode) {
        EXPECT_EQ(Sender, &rar);
        EXPECT_EQ(ArcName, fake::record.volumeNames.back()); // the library's own pointer
        fake::Log(std::string("OnVolumeChange(") + ArcName + "," + std::to_string(Mode) + ")");
        return Mode == RAR_VOL_ASK ? 3 : 5;
    };
    fake::script.entries = {
        Entry{.name = "a", .onExtract = {Block(4), Volume("set.r00"), Block(6)}},
        Entry{.name = "b", .onRead = {Volume("set.r01", RAR_VOL_ASK), Volume("set.r01")}},
    };
    ASSERT_TRUE(Run());
    EXPECT_EQ(fake::record.log, Cat(Opened, {"read", "OnExtracting(a)", "extract", "OnProcessData(4,4)",
                                             "OnVolumeChange(set.r00,1)", "OnProcessData(6,10)", "OnExtract(a,ok)",
                                             "read", "OnVolumeChange(set.r01,0)", "OnVolumeChange(set.r01,1)",
                                             "OnExtracting(b)", "extract", "OnExtract(b,ok)", "read", "close"}));
    EXPECT_EQ(fake::record.answers, (std::vector<int>{1, 5, 1, 3, 5}));
}

TEST_F(RarFake, FilesToExtractPicksFullNamesIgnoringCase)
{
    platform::TStringList wanted;
    wanted.Add("data/readme.txt");
    wanted.Add("SETUP.EXE");
    wanted.Add("nomatch.bin");
    wanted.Add("other.bin"); // the folder part counts: does not match data/other.bin
    rar.SetFilesToExtract(wanted);
    fake::script.entries = {E("Data/Readme.TXT"), E("data/other.bin"), E("setup.exe"), E("DATA")};
    ASSERT_TRUE(Run());
    EXPECT_EQ(fake::record.log, Cat(Cat(Cat(Opened, Extracted("Data/Readme.TXT")), {"read", "skip"}),
                                    Cat(Extracted("setup.exe"), {"read", "skip", "read", "close"})));
}

TEST_F(RarFake, FileNameOfAll260CharactersIsOneName)
{
    const std::string full = "dir/" + std::string(256, 'n');
    ASSERT_EQ(full.size(), 260u);
    rar.FilesToExtract().Add(full);
    rar.FilesToExtract().Add(full.substr(0, 259) + "#"); // differs only in the last character
    fake::script.entries = {E(full), E(full.substr(0, 259))};
    ASSERT_TRUE(Run());
    EXPECT_EQ(fake::record.log, Cat(Cat(Opened, Extracted(full)), {"read", "skip", "read", "close"}));
}

TEST(RarLists, SettersCopyIntoTheOwnSortedList)
{
    TRAR rar(nullptr);
    platform::TStringList* own = &rar.FilesToExtract();
    EXPECT_TRUE(own->Sorted());
    EXPECT_TRUE(rar.FilesToTest().Sorted());
    own->Add("stale");

    platform::TStringList given;
    given.Add("b/Two.txt");
    given.Add("A.txt");
    given.Add("B/TWO.TXT");
    given.Add("a.TXT");
    rar.SetFilesToExtract(given);
    rar.SetFilesToTest(given);
    for (platform::TStringList* list : {&rar.FilesToExtract(), &rar.FilesToTest()}) {
        ASSERT_EQ(list->Count(), 2);
        EXPECT_EQ(list->Strings(0), "A.txt");
        EXPECT_EQ(list->Strings(1), "b/Two.txt");
    }
    EXPECT_EQ(&rar.FilesToExtract(), own);
    EXPECT_EQ(given.Count(), 4); // the caller's list is the caller's

    given.Add("c.txt");
    given.Delete(0);
    EXPECT_EQ(rar.FilesToExtract().Count(), 2);
    EXPECT_EQ(rar.FilesToTest().Count(), 2);

    rar.SetFilesToExtract(rar.FilesToExtract()); // onto itself: unchanged
    EXPECT_EQ(rar.FilesToExtract().Count(), 2);
}

TEST(RarLists, StartsEmpty)
{
    TRAR rar(nullptr);
    EXPECT_EQ(rar.ArchiveName(), "");
    EXPECT_EQ(rar.TargetDir(), "");
    EXPECT_FALSE(rar.Stop());
    EXPECT_EQ(rar.FilesToExtract().Count(), 0);
    EXPECT_EQ(rar.FilesToTest().Count(), 0);
    EXPECT_FALSE(rar.OnProcessData || rar.OnVolumeChange || rar.OnError || rar.OnComment || rar.OnListFile ||
                 rar.OnExtracting || rar.OnExtract || rar.OnTesting || rar.OnTested || rar.OnReqPassword);
}

TEST_F(RarFake, FilesToExtractChangedInPlaceTakesEffect)
{
    rar.FilesToExtract().Add("B");
    fake::script.entries = {E("a"), E("b")};
    ASSERT_TRUE(Run());
    EXPECT_EQ(fake::record.log, Cat(Cat(Opened, {"read", "skip"}), Cat(Extracted("b"), {"read", "close"})));
}

TEST_F(RarFake, StopBeforeTheRun)
{
    fake::script.cmtState = RAR_CMT_COMPLETE;
    fake::script.comment = "hi";
    fake::script.entries = {E("a"), E("b")};
    rar.SetStop(true);
    EXPECT_TRUE(Run());
    EXPECT_FALSE(rar.Stop());
    EXPECT_EQ(fake::record.log, (Log{"open", "OnComment(3,hi)", "setvol", "setdata", "read", "close"}));

    // Acted on once: the next run goes through.
    fake::Reset();
    fake::script.entries = {E("a")};
    EXPECT_TRUE(Run());
    EXPECT_EQ(fake::record.log, Cat(Cat(Opened, Extracted("a")), {"read", "close"}));
}

TEST_F(RarFake, StopIsReadOnceAfterEachHeader)
{
    std::vector<std::function<void()>> pending;
    struct Row {
        const char* where;
        std::function<void()> wire;
        std::vector<Entry> entries;
        Log log;
        bool result;
    };
    const std::vector<Row> rows = {
        {"in OnExtracting",
         [&] {
             rar.OnExtracting = [&](platform::TComponent*, const RARHeaderData& e) {
                 fake::Log("OnExtracting(" + Name(e) + ")");
                 rar.SetStop(true);
             };
         },
         {E("a"), E("b")},
         Cat(Cat(Opened, Extracted("a")), {"read", "close"}),
         true},
        {"in OnProcessData, mid-entry",
         [&] {
             rar.OnProcessData = [&](platform::TComponent*, char*, int, int Position) {
                 fake::Log("data");
                 if (Position == 5)
                     rar.SetStop(true);
                 return 1;
             };
         },
         {Entry{.name = "a", .onExtract = {Block(5), Block(5)}}, E("b")},
         Cat(Opened, {"read", "OnExtracting(a)", "extract", "data", "data", "OnExtract(a,ok)", "read", "close"}),
         true},
        {"by a Cancel click that a data handler's message processing runs",
         [&] {
             // As the extraction dialog does: the entry handler lets a click
             // through to the queue, the data handler processes the queue.
             rar.OnExtracting = [&](platform::TComponent*, const RARHeaderData& e) {
                 fake::Log("OnExtracting(" + Name(e) + ")");
                 pending.push_back([&] {
                     fake::Log("Cancel");
                     rar.SetStop(true);
                 });
             };
             rar.OnProcessData = [&](platform::TComponent*, char*, int, int) {
                 fake::Log("data");
                 for (auto queued = std::exchange(pending, {}); auto& message : queued)
                     message();
                 return 1;
             };
         },
         {Entry{.name = "a", .onExtract = {Block(5), Block(5)}}, E("b")},
         Cat(Opened,
             {"read", "OnExtracting(a)", "extract", "data", "Cancel", "data", "OnExtract(a,ok)", "read", "close"}),
         true},
        {"in OnVolumeChange, while the next header is read",
         [&] {
             rar.OnVolumeChange = [&](platform::TComponent*, char*, int) {
                 fake::Log("vol");
                 rar.SetStop(true);
                 return 1;
             };
         },
         {E("a"), Entry{.name = "b", .onRead = {Volume("v2")}}},
         Cat(Cat(Opened, Extracted("a")), {"read", "vol", "close"}),
         true},
        {"in OnError after a failed entry",
         [&] {
             rar.OnError = [&](platform::TComponent*, int Error) {
                 fake::Log("OnError(" + std::to_string(Error) + ")");
                 rar.SetStop(true);
             };
         },
         {Entry{.name = "a", .extractCode = ERAR_ECREATE}, E("b")},
         Cat(Opened, {"read", "OnExtracting(a)", "extract", "OnExtract(a,failed)", "OnError(16)", "read", "close"}),
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        fake::Reset();
        Wire(rar);
        row.wire();
        fake::script.entries = row.entries;
        EXPECT_EQ(Run(), row.result);
        EXPECT_EQ(fake::record.log, row.log);
        EXPECT_FALSE(rar.Stop());
    }
}

TEST_F(RarFake, StopSetWhileIdleStaysSet)
{
    rar.SetStop(true);
    EXPECT_TRUE(rar.Stop());
    rar.SetArchiveName(""); // a run that fails before the archive does not act on it
    EXPECT_FALSE(Run());
    EXPECT_TRUE(rar.Stop());
}

TEST_F(RarFake, PasswordIsAskedPerEncryptedEntryAndKept)
{
    std::vector<std::string> offered;
    rar.OnReqPassword = [&](platform::TComponent* Sender, const RARHeaderData& eFile, std::string& Password) {
        EXPECT_EQ(Sender, &rar);
        fake::Log("OnReqPassword(" + Name(eFile) + ")");
        offered.push_back(Password);
        if (Password.empty())
            Password = "s3cret";
    };
    fake::script.entries = {Entry{.name = "e1", .flags = RHDF_ENCRYPTED}, E("plain"),
                            Entry{.name = "e2", .flags = RHDF_ENCRYPTED | RHDF_SOLID}};
    ASSERT_TRUE(Run());
    EXPECT_EQ(offered, (std::vector<std::string>{"", "s3cret"}));
    EXPECT_EQ(fake::record.log,
              Cat(Cat(Opened, {"read", "OnExtracting(e1)", "OnReqPassword(e1)", "password:s3cret", "extract",
                               "OnExtract(e1,ok)"}),
                  Cat(Extracted("plain"), {"read", "OnExtracting(e2)", "OnReqPassword(e2)", "password:s3cret",
                                           "extract", "OnExtract(e2,ok)", "read", "close"})));

    // Each run starts without a password.
    fake::Reset();
    offered.clear();
    fake::script.entries = {Entry{.name = "e1", .flags = RHDF_ENCRYPTED}};
    ASSERT_TRUE(Run());
    EXPECT_EQ(offered, (std::vector<std::string>{""}));
}

TEST_F(RarFake, EmptyPasswordIsNotSet)
{
    rar.OnReqPassword = [](platform::TComponent*, const RARHeaderData&, std::string& Password) { Password.clear(); };
    fake::script.entries = {Entry{.name = "e1", .flags = RHDF_ENCRYPTED, .extractCode = ERAR_MISSING_PASSWORD},
                            E("never")};
    EXPECT_FALSE(Run());
    EXPECT_EQ(fake::record.log,
              Cat(Opened, {"read", "OnExtracting(e1)", "extract", "OnExtract(e1,failed)", "OnError(22)", "close"}));
}

TEST_F(RarFake, EncryptedEntryWithoutPasswordHandlerIsExtractedAsIs)
{
    fake::script.entries = {Entry{.name = "e1", .flags = RHDF_ENCRYPTED}};
    ASSERT_TRUE(Run());
    EXPECT_EQ(fake::record.log, Cat(Cat(Opened, Extracted("e1")), {"read", "close"}));
}

TEST_F(RarFake, ListAndTestEventsNeverFire)
{
    int fired = 0;
    rar.OnListFile = [&](platform::TComponent*, const RARHeaderData&) { ++fired; };
    rar.OnTesting = [&](platform::TComponent*, const RARHeaderData&) { ++fired; };
    rar.OnTested = [&](platform::TComponent*, const RARHeaderData&, bool) { ++fired; };
    rar.FilesToTest().Add("a");
    fake::script.entries = {E("a"), E("b"), Entry{.name = "c", .extractCode = ERAR_ECREATE}};
    EXPECT_FALSE(Run());
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(fake::CallCount("OnExtracting"), 3); // FilesToTest does not filter
    EXPECT_EQ(fake::CallCount("op1"), 0);          // nothing is tested
}

// A handler's error leaves the run at once, closes the archive and reaches the
// caller as the same error object; from inside a library callback the library
// is told to stop first instead of being unwound through.
TEST_F(RarFake, HandlerErrorReachesTheCallerUnchanged)
{
    struct Boom {
        int id;
    };
    struct Row {
        const char* event;
        std::function<void(std::function<void()>)> wire; // assigns a handler that calls the thrower
        bool inCallback;
        int reads; // headers read before the handler failed
    };
    const std::vector<Row> rows = {
        {"OnComment", [&](auto t) { rar.OnComment = [t](platform::TComponent*, const TComment&) { t(); }; }, false, 0},
        {"OnExtracting", [&](auto t) { rar.OnExtracting = [t](platform::TComponent*, const RARHeaderData&) { t(); }; },
         false, 1},
        {"OnReqPassword",
         [&](auto t) { rar.OnReqPassword = [t](platform::TComponent*, const RARHeaderData&, std::string&) { t(); }; },
         false, 1},
        {"OnExtract", [&](auto t) { rar.OnExtract = [t](platform::TComponent*, const RARHeaderData&, bool) { t(); }; },
         false, 1},
        {"OnError", [&](auto t) { rar.OnError = [t](platform::TComponent*, int) { t(); }; }, false, 1},
        {"OnProcessData",
         [&](auto t) {
             rar.OnProcessData = [t](platform::TComponent*, char*, int, int) {
                 t();
                 return 1;
             };
         },
         true, 1},
        {"OnVolumeChange",
         [&](auto t) {
             rar.OnVolumeChange = [t](platform::TComponent*, char*, int) {
                 t();
                 return 1;
             };
         },
         true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        fake::Reset();
        Wire(rar);
        fake::script.cmtState = RAR_CMT_COMPLETE;
        fake::script.comment = "c";
        fake::script.entries = {Entry{.name = "a",
                                      .flags = RHDF_ENCRYPTED,
                                      .extractCode = ERAR_ECREATE,
                                      .onExtract = {Block(3), Block(4), Volume("v2"), Block(5)}},
                                E("b")};
        std::exception_ptr thrown;
        row.wire([&] {
            thrown = std::make_exception_ptr(Boom{42});
            std::rethrow_exception(thrown);
        });
        std::exception_ptr caught;
        try {
            rar.ExtractArchive();
            ADD_FAILURE() << "no error reached the caller";
        } catch (const Boom& e) {
            EXPECT_EQ(e.id, 42);
            caught = std::current_exception();
        }
        EXPECT_EQ(caught, thrown);
        // Closed once, and nothing called or fired after the handler failed.
        EXPECT_EQ(fake::record.closes, 1);
        EXPECT_EQ(fake::record.log.back(), "close");
        EXPECT_EQ(fake::CallCount("OnExtracting(b"), 0);
        if (row.inCallback) {
            EXPECT_EQ(fake::CallCount("OnExtract("), 0);
            ASSERT_FALSE(fake::record.answers.empty());
            EXPECT_EQ(fake::record.answers.back(), -1);
            EXPECT_EQ(fake::CallCount("OnError"), 0);
        }
        EXPECT_EQ(fake::CallCount("read"), row.reads);
    }

    // The next run is not haunted by the last one's error.
    fake::Reset();
    Wire(rar);
    fake::script.entries = {Entry{.name = "a", .onExtract = {Block(1), Volume("v2")}}};
    EXPECT_TRUE(rar.ExtractArchive());
    EXPECT_EQ(fake::record.answers, (std::vector<int>{1, 1}));
}

TEST_F(RarFake, ErrorFromHandlerAfterCloseStillReachesCaller)
{
    fake::script.openResult = ERAR_EOPEN;
    rar.OnError = [](platform::TComponent*, int) { throw std::runtime_error("shown by the caller"); };
    EXPECT_THROW(Run(), std::runtime_error);
    EXPECT_EQ(fake::record.closes, 1);
}

// A handler cleared mid-run gets the answer the library would act on without
// one: go on with the data and after an opened volume, give up on a missing one.
TEST_F(RarFake, CallbackWithClearedEventAnswersAsAbsent)
{
    rar.OnExtracting = [&](platform::TComponent*, const RARHeaderData& e) {
        fake::Log("OnExtracting(" + Name(e) + ")");
        if (Name(e) == "b") {
            rar.OnProcessData = nullptr;
            rar.OnVolumeChange = nullptr;
        }
    };
    fake::script.entries = {
        Entry{.name = "a", .onExtract = {Block(2)}},
        Entry{.name = "b", .onExtract = {Block(3), Volume("v2"), Block(4), Volume("v3", RAR_VOL_ASK)}}, E("c")};
    EXPECT_FALSE(Run());
    EXPECT_EQ(fake::record.answers, (std::vector<int>{1, 1, 1, 1, 0}));
    EXPECT_EQ(fake::record.log,
              Cat(Opened, {"read", "OnExtracting(a)", "extract", "OnProcessData(2,2)", "OnExtract(a,ok)", "read",
                           "OnExtracting(b)", "extract", "OnExtract(b,failed)", "OnError(15)", "close"}));
}

// A handler may clear or replace its own event while it runs.
TEST_F(RarFake, HandlerClearingItselfKeepsRunning)
{
    auto calls = std::make_shared<int>(0);
    rar.OnProcessData = [&rar = rar, calls](platform::TComponent*, char*, int, int) {
        rar.OnProcessData = nullptr;
        return ++*calls; // still alive: the run called a copy
    };
    rar.OnExtract = [&rar = rar, calls](platform::TComponent*, const RARHeaderData&, bool) {
        rar.OnExtract = [](platform::TComponent*, const RARHeaderData&, bool) { fake::Log("replaced"); };
        ++*calls;
    };
    fake::script.entries = {Entry{.name = "a", .onExtract = {Block(1), Block(1)}}, E("b")};
    ASSERT_TRUE(Run());
    EXPECT_EQ(*calls, 2);
    EXPECT_EQ(fake::record.answers, (std::vector<int>{1, 1}));
    EXPECT_EQ(fake::CallCount("replaced"), 1);
}

TEST_F(RarFake, CurrentRARFollowsRunsAndDies)
{
    fake::script.entries = {E("a")};
    ASSERT_TRUE(Run());
    EXPECT_EQ(CurrentRAR, &rar);
    {
        auto other = std::make_unique<TRAR>(nullptr);
        other->SetArchiveName("b.rar");
        fake::Reset();
        ASSERT_TRUE(other->ExtractArchive());
        EXPECT_EQ(CurrentRAR, other.get());
    }
    EXPECT_EQ(CurrentRAR, nullptr);

    // Destroying a component that is not the current one leaves it.
    fake::Reset();
    ASSERT_TRUE(Run());
    {
        TRAR idle(nullptr);
    }
    EXPECT_EQ(CurrentRAR, &rar);

    // A component freed by its owner is no longer current either.
    auto owner = std::make_unique<platform::TComponent>(nullptr);
    TRAR* owned = new TRAR(owner.get());
    owned->SetArchiveName("c.rar");
    fake::Reset();
    ASSERT_TRUE(owned->ExtractArchive());
    ASSERT_EQ(CurrentRAR, owned);
    EXPECT_EQ(owner->ComponentCount(), 1);
    owner.reset();
    EXPECT_EQ(CurrentRAR, nullptr);
}
