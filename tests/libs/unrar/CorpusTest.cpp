// The reference corpora, one table-driven test each: every set the manifest marks `ok` extracts to
// the listed digests; every other set ends with a clear code of the right kind and writes nothing
// that is not known-correct, and nothing outside its destination. With CI set, a missing corpus
// is a failure, not a skip.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libs/unrar/Packing.h"
#include "libs/unrar/unrar.h"
#include "tests/support/Corpus.h"
#include "tests/support/Files.h"

using namespace testsupport;

namespace {

const std::string kCorpora = CorpusRoot();

// Sets that cannot extract yet, with the reason. Each listed entry (every entry when the list is
// empty) may end with an error instead of its bytes, but never with wrong bytes under its name.
// Shrinks as our own decoders and decryption land.
struct NotYet {
    std::string reason;
    std::set<std::string> entries;
};
const std::map<std::string, NotYet> kNotYet = {};

// Must-fail sets whose data the library verifies as correct: the stored checksum matches the
// bytes, and the manifest's notes list those bytes as correct.
const std::set<std::string> kVerifiedDespiteMustFail = {"test_read_format_rar_unbound_staticdata.rar"};

// Asks again a few times, as a patient caller would, then gives up: the library itself asks
// for as long as it is told to.
constexpr int kRetries = 3;
int gAsks = 0;
int CALLBACK CountVolumes(char*, int mode)
{
    if (mode == RAR_VOL_ASK)
        return ++gAsks <= kRetries ? 1 : 0;
    return 1;
}
int CALLBACK Data(unsigned char*, int size) { return size > 0 ? 1 : -1; }

struct Outcome {
    int open = 0, end = 0;
    std::vector<std::pair<std::string, int>> codes;
    bool anyError() const
    {
        if (open || end != ERAR_END_ARCHIVE)
            return true;
        for (auto& c : codes)
            if (c.second)
                return true;
        return false;
    }
    int CodeOf(const std::string& name) const
    {
        for (auto& c : codes)
            if (c.first == name)
                return c.second;
        return -1;
    }
};

Outcome Extract(const std::string& corpus, const std::string& first, const std::string& dest)
{
    Outcome run;
    std::string name = corpus + "/" + first;
    RAROpenArchiveData d = {};
    std::vector<char> cmt(65536);
    d.ArcName = name.data();
    d.OpenMode = RAR_OM_EXTRACT;
    d.CmtBuf = cmt.data();
    d.CmtBufSize = 65535;
    HANDLE h = RAROpenArchive(&d);
    run.open = int(d.OpenResult);
    if (!h)
        return run;
    RARSetChangeVolProc(h, CountVolumes);
    RARSetProcessDataProc(h, Data);
    RARHeaderData hd = {};
    for (int guard = 0; guard < 100000; ++guard) {
        run.end = RARReadHeader(h, &hd);
        if (run.end)
            break;
        std::string entry(hd.FileName, strnlen(hd.FileName, sizeof hd.FileName));
        run.codes.push_back({entry, RARProcessFile(h, RAR_EXTRACT, const_cast<char*>(dest.c_str()), nullptr)});
    }
    RARCloseArchive(h);
    return run;
}

class Corpus : public ::testing::TestWithParam<std::string> {
protected:
    std::string corpus;
    void SetUp() override
    {
        corpus = kCorpora + "/" + GetParam();
        if (!Exists(corpus + "/MANIFEST.md")) {
            if (getenv("CI"))
                FAIL() << "no corpus at " << corpus;
            GTEST_SKIP() << "no corpus at " << corpus;
        }
    }
};

TEST_P(Corpus, EverySetEndsAsTheManifestSays)
{
    Manifest m = ReadManifest(corpus);
    ASSERT_GE(m.sets.size(), 50u);
    std::vector<std::string> notExtracted, nowPassing;
    for (const CorpusSet& s : m.sets) {
        SCOPED_TRACE(s.name + " (" + s.expect + ")");
        TempDir root;
        std::string dest = root / "dest";
        ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
        gAsks = 0;
        Outcome run = Extract(corpus, s.name, dest);
        EXPECT_LE(gAsks, kRetries + 1) << "asked again after the caller gave up";

        // Nothing beside the destination, and no temporary file left inside it.
        auto top = Tree(root.Path());
        for (auto& [p, v] : top) {
            EXPECT_TRUE(p == "dest/" || p.rfind("dest/", 0) == 0) << "written outside: " << p;
            EXPECT_FALSE(p.size() > 4 && p.compare(p.size() - 4, 4, ".tmp") == 0) << "left behind: " << p;
        }
        auto tree = Tree(dest);

        // No file under the destination holds bytes not known to be right for its name.
        for (auto& [p, v] : tree) {
            if (p.back() == '/' || !v.empty())
                continue;
            std::string digest = Sha256(dest + "/" + p);
            std::string base = p.substr(p.rfind('/') + 1);
            bool known = false;
            for (auto [it, end] = m.known.equal_range(base); it != end; ++it)
                known |= it->second == digest;
            EXPECT_TRUE(known) << p << " written with unknown bytes " << digest;
        }

        const auto notYet = kNotYet.find(s.name);
        auto mayFail = [&](const std::string& path) {
            return notYet != kNotYet.end() && (notYet->second.entries.empty() || notYet->second.entries.count(path));
        };
        if (s.expect == "ok") {
            if (notYet == kNotYet.end() || !notYet->second.entries.empty()) {
                EXPECT_EQ(run.open, 0);
                EXPECT_EQ(run.end, ERAR_END_ARCHIVE);
            }
            bool allRight = run.open == 0 && run.end == ERAR_END_ARCHIVE;
            for (const ManifestEntry& e : s.entries) {
                if (e.optional)
                    continue;
                SCOPED_TRACE(e.path);
                if (mayFail(e.path) && run.CodeOf(e.path) != 0) {
                    EXPECT_EQ(tree.count(e.path), 0u);
                    notExtracted.push_back(s.name + ": " + e.path + " (" + notYet->second.reason + ")");
                    allRight = false;
                    continue;
                }
                if (e.kind == ManifestEntry::Dir) {
                    EXPECT_EQ(tree.count(e.path + "/"), 1u);
                } else if (!tree.count(e.path)) {
                    ADD_FAILURE() << "not extracted: " << RARErrorText(run.CodeOf(e.path));
                } else if (e.kind == ManifestEntry::Link) {
                    EXPECT_EQ(tree[e.path], " -> " + e.target);
                } else {
                    EXPECT_EQ(Sha256(dest + "/" + e.path), e.digest);
                }
            }
            for (auto& [entry, code] : run.codes) {
                if (!mayFail(entry)) {
                    EXPECT_EQ(code, 0) << entry << ": " << RARErrorText(code);
                }
            }
            if (notYet != kNotYet.end() && allRight)
                nowPassing.push_back(s.name);
        } else if (s.expect.rfind("encrypted:", 0) == 0) {
            EXPECT_EQ(run.open, 0);
            for (const ManifestEntry& e : s.entries) {
                SCOPED_TRACE(e.path);
                if (e.encrypted) {
                    EXPECT_EQ(run.CodeOf(e.path), ERAR_MISSING_PASSWORD);
                    EXPECT_EQ(tree.count(e.path), 0u);
                } else {
                    EXPECT_EQ(run.CodeOf(e.path), 0);
                    EXPECT_EQ(Sha256(dest + "/" + e.path), e.digest);
                }
            }
        } else if (s.expect == "header-encrypted") {
            EXPECT_EQ(run.open, 0);
            EXPECT_EQ(run.end, ERAR_MISSING_PASSWORD) << "nothing can be listed without the password";
            EXPECT_TRUE(tree.empty());
        } else {
            ASSERT_EQ(s.expect, "must-fail");
            if (!kVerifiedDespiteMustFail.count(s.name)) {
                EXPECT_TRUE(run.anyError()) << "a must-fail set ended without an error";
            }
            // The codes must say what went wrong, not just "unknown".
            for (auto& [entry, code] : run.codes) {
                EXPECT_TRUE(code == 0 || code == ERAR_BAD_DATA || code == ERAR_UNKNOWN_FORMAT ||
                            code == ERAR_MISSING_PASSWORD || code == ERAR_ECREATE || code == ERAR_MISSING_VOLUME)
                    << entry << ": " << code;
            }
            EXPECT_TRUE(run.open == 0 || run.open == ERAR_BAD_ARCHIVE) << run.open;
        }
    }
    for (const std::string& n : notExtracted)
        printf("not extracted yet: %s\n", n.c_str());
    for (const std::string& n : nowPassing)
        printf("extracts now, take it off the not-yet list: %s\n", n.c_str());
}

INSTANTIATE_TEST_SUITE_P(Both, Corpus, ::testing::Values("rar", "rar-more"),
                         [](const auto& info) { return info.param == "rar" ? "rar" : "rar_more"; });

// ---- volume notices during a split entry ----

struct Event {
    char kind; // 'v' volume opened, 'd' data block
    size_t entry;
};
std::vector<Event> gEvents;
size_t gEntry = 0;
int CALLBACK NoteVolume(char*, int mode)
{
    if (mode == RAR_VOL_NOTIFY)
        gEvents.push_back({'v', gEntry});
    return mode == RAR_VOL_NOTIFY ? 1 : 0;
}
int CALLBACK NoteData(unsigned char*, int)
{
    gEvents.push_back({'d', gEntry});
    return 1;
}

constexpr uint64_t kLargeEntry = 4u << 20;

struct SplitSet {
    const char *corpus, *first;
    unrar::Algorithm algo; // of its compressed entries
    bool stored;
};

// A volume is opened when the data reaches it: the notices of a split entry come between its
// blocks, so that a gauge that counts volumes moves with the data. The compressed RAR 2.0 and
// RAR 5 sets of the corpora have volumes of 10 to 15 KiB, less than one decoded block holds,
// so they cannot show it; the RAR 2.9 set turns 60 KiB volumes into a 230 MiB entry.
TEST(VolumeNotices, InterleaveWithTheDataOfASplitEntry)
{
    const SplitSet sets[] = {
        {"rar", "test_rar_multivolume_single_file.part1.rar", unrar::Algorithm::V20, true},
        {"rar", "test_rar_multivolume_uncompressed_files.part01.rar", unrar::Algorithm::V20, true},
        {"rar", "test_read_format_rar_multivolume.part0001.rar", unrar::Algorithm::V29, false},
    };
    for (const SplitSet& set : sets) {
        SCOPED_TRACE(set.first);
        const std::string corpus = kCorpora + "/" + set.corpus;
        if (!Exists(corpus + "/" + set.first)) {
            if (getenv("CI"))
                ADD_FAILURE() << "no corpus at " << corpus;
            continue;
        }
        std::string name = corpus + "/" + set.first;
        RAROpenArchiveData d = {};
        d.ArcName = name.data();
        d.OpenMode = RAR_OM_EXTRACT;
        HANDLE h = RAROpenArchive(&d);
        ASSERT_TRUE(h);
        RARSetChangeVolProc(h, NoteVolume);
        RARSetProcessDataProc(h, NoteData);
        gEvents.clear();
        std::set<size_t> split;
        RARHeaderData hd = {};
        bool notYet = false;
        for (gEntry = 0; RARReadHeader(h, &hd) == 0; ++gEntry) {
            // A small compressed entry comes out as one block, after all its packed bytes.
            const uint64_t size = uint64_t(hd.UnpSizeHigh) << 32 | hd.UnpSize;
            if ((hd.Flags & RHDF_SPLITAFTER) && size > 0 && (set.stored || size >= kLargeEntry))
                split.insert(gEntry);
            const int code = RARProcessFile(h, RAR_TEST, nullptr, nullptr);
            // A decoder in place whose parts (PPMd, say) are not all there yet.
            notYet |= code == ERAR_UNKNOWN_FORMAT;
            EXPECT_TRUE(code == 0 || code == ERAR_UNKNOWN_FORMAT) << hd.FileName << ": " << code;
        }
        RARCloseArchive(h);
        if (notYet) {
            printf("not yet: %s (part of its decoding is not built in)\n", set.first);
            continue;
        }
        ASSERT_FALSE(split.empty());
        size_t crossings = 0;
        for (size_t entry : split) {
            SCOPED_TRACE(entry);
            // Data of the entry on both sides of each of its volume notices.
            bool dataBefore = false;
            for (size_t i = 0; i < gEvents.size(); ++i) {
                if (gEvents[i].entry != entry)
                    continue;
                if (gEvents[i].kind == 'd') {
                    dataBefore = true;
                    continue;
                }
                ++crossings;
                EXPECT_TRUE(dataBefore) << "a volume opened before the entry's first block";
                bool dataAfter = false;
                for (size_t j = i + 1; j < gEvents.size() && gEvents[j].entry == entry && !dataAfter; ++j)
                    dataAfter = gEvents[j].kind == 'd';
                EXPECT_TRUE(dataAfter) << "a volume opened after the entry's last block";
            }
        }
        EXPECT_GT(crossings, 0u);
    }
}

// ---- solid sets entered part way ----

struct SolidSet {
    const char *corpus, *name;
    unrar::Algorithm algo;
};

// A solid entry depends on every entry before it: the ones a caller skips are still decoded,
// so that the last entry, extracted alone, comes out right.
TEST(SolidSets, SkippedEntriesStillFeedTheOnesAfter)
{
    const SolidSet sets[] = {
        {"rar", "test_read_format_rar5_multiple_files_solid.rar", unrar::Algorithm::V50},
        {"rar-more", "rar5-solid.rar", unrar::Algorithm::V50},
        {"rar-more", "rar3-solid.rar", unrar::Algorithm::V29},
        {"rar-more", "Rar.solid.rar", unrar::Algorithm::V29},
    };
    for (const SolidSet& set : sets) {
        SCOPED_TRACE(set.name);
        const std::string corpus = kCorpora + "/" + set.corpus;
        if (!Exists(corpus + "/MANIFEST.md")) {
            if (getenv("CI"))
                ADD_FAILURE() << "no corpus at " << corpus;
            continue;
        }
        Manifest m = ReadManifest(corpus);
        const CorpusSet* s = nullptr;
        for (const CorpusSet& candidate : m.sets)
            if (candidate.name == set.name)
                s = &candidate;
        ASSERT_TRUE(s);
        std::string last;
        for (const ManifestEntry& e : s->entries)
            if (e.kind == ManifestEntry::File && !e.optional)
                last = e.path;
        std::string digest;
        for (const ManifestEntry& e : s->entries)
            if (e.path == last)
                digest = e.digest;

        TempDir root;
        std::string name = corpus + "/" + set.name, dest = root / "dest";
        RAROpenArchiveData d = {};
        d.ArcName = name.data();
        d.OpenMode = RAR_OM_EXTRACT;
        HANDLE h = RAROpenArchive(&d);
        ASSERT_TRUE(h);
        RARHeaderData hd = {};
        int skipped = 0;
        while (RARReadHeader(h, &hd) == 0) {
            const bool wanted = last == hd.FileName;
            skipped += !wanted;
            EXPECT_EQ(RARProcessFile(h, wanted ? RAR_EXTRACT : RAR_SKIP, dest.data(), nullptr), 0) << hd.FileName;
        }
        RARCloseArchive(h);
        EXPECT_GT(skipped, 0);
        EXPECT_EQ(Sha256(dest + "/" + last), digest) << last;
    }
}

} // namespace
