// The encrypted sets of both reference corpora: with the right password each extracts to the
// listed digests; with a wrong one each encrypted entry ends with 24 and leaves no file; with
// none, 22. A header-encrypted set lists nothing without its password.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "libs/unrar/unrar.h"
#include "tests/support/Corpus.h"
#include "tests/support/Files.h"

using namespace testsupport;

namespace {

// Load turns the manifests of both corpora into Sets, keeping only archives marked as encrypted,
// and Extract runs one Set through the open, read-header, process-file cycle. Extract asserts
// nothing itself: it returns the codes in an Outcome, and each test compares those and the files
// under its own TempDir with the manifest. The fixture skips a test when either folder has no
// MANIFEST.md, so one corpus alone is not enough. One test drives the API directly, because it
// gives two passwords to the same handle.
const std::vector<std::string> kCorpora = {CorpusRoot() + "/rar", CorpusRoot() + "/rar-more"};

struct Expected {
    std::string path, digest, password; // password empty: the entry is not encrypted
};

// For a header-encrypted set Load gives every entry the header password too, so an entry's
// password is empty only where the entry itself is readable without one.
struct Set {
    std::string dir, name;
    bool headers = false; // the file list itself is encrypted
    std::string headerPassword;
    std::vector<Expected> entries;
};

// Entries our decoders cannot unpack yet, with why; they must fail with a clear code and no file.
// None today: every encrypted set decodes with its password.
const std::map<std::string, std::string> kNotYetDecodable = {};

// The encrypted sets of a corpus folder, each entry with the password it extracts with.
std::vector<Set> Load(const std::string& dir)
{
    std::vector<Set> sets;
    for (const CorpusSet& c : ReadManifest(dir).sets) {
        const bool headers = c.expect == "header-encrypted";
        // rfind from position 0 can match only at the very start, so this is a prefix test:
        // "encrypted:x" gives 0 and is kept, while a value with the word further in gives npos and
        // is passed over.
        if (!headers && c.expect.rfind("encrypted:", 0) != 0)
            continue;
        Set s{dir, c.name, headers, c.headerPassword, {}};
        // Only files have a digest to compare, so other kinds of entry are left out and the tests
        // never ask for their codes.
        for (const ManifestEntry& e : c.entries)
            if (e.kind == ManifestEntry::File)
                s.entries.push_back({e.path, e.digest, headers ? c.headerPassword : e.password});
        sets.push_back(std::move(s));
    }
    return sets;
}

std::vector<Set> AllSets()
{
    std::vector<Set> all;
    for (const std::string& dir : kCorpora)
        for (Set& s : Load(dir))
            all.push_back(std::move(s));
    return all;
}

enum class Given { Right, Wrong, None };

struct Outcome {
    // Both stay -1 until the API has answered; end is still -1 after a failed open, since no
    // header is read then.
    int open = -1, end = -1;
    // Keyed by the name the API lists, so a second entry of the same name would replace the code
    // of the first.
    std::map<std::string, int> codes;
};

// Extracts the set, giving each entry the password `given` says.
Outcome Extract(const Set& s, Given given, const std::string& dest)
{
    Outcome run;
    // ArcName takes a non-const pointer, which the const Set cannot give, so the path is built in
    // a local string that outlives the open call.
    std::string name = s.dir + "/" + s.name;
    RAROpenArchiveData d = {};
    d.ArcName = name.data();
    d.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchive(&d);
    // Stored before the handle is tested, so that a failed open still reports its reason.
    run.open = int(d.OpenResult);
    if (!h)
        return run;
    std::string wrong = "not the password";
    // Each entry may have its own password, hence the lookup by name; an entry without one in the
    // manifest falls back on the header password. The result is a copy because RARSetPassword
    // wants a writable buffer.
    auto passwordFor = [&](const std::string& entry) -> std::string {
        if (given == Given::Wrong)
            return wrong;
        for (const Expected& e : s.entries)
            if (e.path == entry && !e.password.empty())
                return e.password;
        return s.headerPassword;
    };
    // This has to come before the first RARReadHeader, as that call already needs the password to
    // read the file list.
    if (s.headers && given != Given::None) {
        std::string p = given == Given::Right ? s.headerPassword : wrong;
        RARSetPassword(h, p.data());
    }
    RARHeaderData hd = {};
    // The bound keeps a walk that never ends from hanging the test: after 1000 entries end is left
    // at 0, which is not the ERAR_END_ARCHIVE or password code the tests expect.
    for (int guard = 0; guard < 1000; ++guard) {
        run.end = RARReadHeader(h, &hd);
        if (run.end)
            break;
        // strnlen stops at the array's size, so a name that fills FileName without a terminator is
        // not read past its end.
        std::string entry(hd.FileName, strnlen(hd.FileName, sizeof hd.FileName));
        if (given != Given::None && (hd.Flags & RHDF_ENCRYPTED)) {
            std::string p = passwordFor(entry);
            RARSetPassword(h, p.data());
        }
        // The code is recorded and the walk goes on even when an entry fails, so one refused entry
        // does not hide the results of those after it.
        run.codes[entry] = RARProcessFile(h, RAR_EXTRACT, const_cast<char*>(dest.c_str()), nullptr);
    }
    RARCloseArchive(h);
    return run;
}

class EncryptedCorpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::string& dir : kCorpora)
            if (!Exists(dir + "/MANIFEST.md"))
                GTEST_SKIP() << "no corpus at " << dir;
    }
};

TEST_F(EncryptedCorpus, ManifestListsTheSets)
{
    std::vector<Set> sets = AllSets();
    size_t headers = 0;
    for (const Set& s : sets) {
        SCOPED_TRACE(s.name);
        EXPECT_FALSE(s.entries.empty());
        if (s.headers) {
            ++headers;
            EXPECT_FALSE(s.headerPassword.empty());
        }
    }
    // The other tests loop over AllSets and would pass without checking anything if it came back
    // empty, so these lower bounds make a manifest that is no longer understood show up as a
    // failure.
    EXPECT_GE(sets.size(), 15u);
    EXPECT_GE(headers, 6u);
}

TEST_F(EncryptedCorpus, RightPasswordGivesTheListedBytes)
{
    std::vector<std::string> waiting;
    for (const Set& s : AllSets()) {
        SCOPED_TRACE(s.name);
        TempDir td;
        Outcome run = Extract(s, Given::Right, td.Path());
        EXPECT_EQ(run.open, 0);
        EXPECT_EQ(run.end, ERAR_END_ARCHIVE) << RARErrorText(run.end);
        auto tree = Tree(td.Path());
        const bool notYet = kNotYetDecodable.count(s.name) > 0;
        for (const Expected& e : s.entries) {
            SCOPED_TRACE(e.path);
            // Looked up with count first, because operator[] would insert a 0 for an unlisted
            // entry and that reads as success.
            if (run.codes.count(e.path) == 0) {
                ADD_FAILURE() << "entry not listed";
                continue;
            }
            const int code = run.codes[e.path];
            // An entry of a waiting set that does extract with code 0 falls through to the full
            // digest check below.
            if (notYet && code != 0) {
                // Expected to fail for now: a clear code, and no file.
                EXPECT_TRUE(code == ERAR_UNKNOWN_FORMAT || code == ERAR_BAD_DATA || code == ERAR_BAD_PASSWORD) << code;
                EXPECT_EQ(tree.count(e.path), 0u);
                waiting.push_back(s.name + ": " + e.path + " (" + kNotYetDecodable.at(s.name) + ")");
                continue;
            }
            EXPECT_EQ(code, 0) << RARErrorText(code);
            EXPECT_EQ(tree.count(e.path), 1u);
            if (tree.count(e.path)) {
                EXPECT_EQ(Sha256(td / e.path), e.digest);
            }
        }
    }
    for (const std::string& w : waiting)
        printf("expected to fail for now: %s\n", w.c_str());
}

TEST_F(EncryptedCorpus, WrongPasswordGives24AndNoFile)
{
    for (const Set& s : AllSets()) {
        SCOPED_TRACE(s.name);
        TempDir td;
        Outcome run = Extract(s, Given::Wrong, td.Path());
        EXPECT_EQ(run.open, 0);
        auto tree = Tree(td.Path());
        // With encrypted headers the first RARReadHeader already fails, so no entry is ever named
        // and nothing can be written.
        if (s.headers) {
            EXPECT_EQ(run.end, ERAR_BAD_PASSWORD) << "known at the first header";
            EXPECT_TRUE(run.codes.empty());
            EXPECT_TRUE(tree.empty());
            continue;
        }
        for (const Expected& e : s.entries) {
            SCOPED_TRACE(e.path);
            // Extract sets a password only for entries flagged as encrypted, so a plain entry in a
            // mixed set must still extract.
            if (e.password.empty()) {
                EXPECT_EQ(run.codes[e.path], 0);
                continue;
            }
            // A set whose data we cannot decode yet may say so before the password is judged.
            if (kNotYetDecodable.count(s.name) && run.codes[e.path] == ERAR_UNKNOWN_FORMAT)
                continue;
            // A name that was never listed gives 0 here, which fails the comparison as it should.
            EXPECT_EQ(run.codes[e.path], ERAR_BAD_PASSWORD);
            EXPECT_EQ(tree.count(e.path), 0u) << "nothing of a wrongly decrypted entry stays";
        }
        // The size test comes first because size() - 4 would wrap round for a shorter name and
        // compare would throw. For "a.tmp" it compares from index 1.
        for (auto& [p, v] : tree)
            EXPECT_FALSE(p.size() > 4 && p.compare(p.size() - 4, 4, ".tmp") == 0) << "left behind: " << p;
    }
}

TEST_F(EncryptedCorpus, TheRightPasswordMayFollowAWrongOne)
{
    for (const Set& s : AllSets()) {
        if (!s.headers)
            continue;
        SCOPED_TRACE(s.name);
        std::string name = s.dir + "/" + s.name;
        RAROpenArchiveData d = {};
        d.ArcName = name.data();
        d.OpenMode = RAR_OM_LIST;
        HANDLE h = RAROpenArchive(&d);
        ASSERT_NE(h, nullptr);
        RARHeaderData hd = {};
        std::string wrong = "not it", right = s.headerPassword;
        RARSetPassword(h, wrong.data());
        // The failed read must leave the handle at the first header, since the next read on it,
        // with the right password, has to return the first entry.
        EXPECT_EQ(RARReadHeader(h, &hd), ERAR_BAD_PASSWORD);
        RARSetPassword(h, right.data());
        EXPECT_EQ(RARReadHeader(h, &hd), 0);
        EXPECT_EQ(std::string(hd.FileName), s.entries.at(0).path);
        RARCloseArchive(h);
    }
}

TEST_F(EncryptedCorpus, NoPasswordGives22)
{
    for (const Set& s : AllSets()) {
        SCOPED_TRACE(s.name);
        TempDir td;
        Outcome run = Extract(s, Given::None, td.Path());
        EXPECT_EQ(run.open, 0);
        if (s.headers) {
            EXPECT_EQ(run.end, ERAR_MISSING_PASSWORD);
            EXPECT_TRUE(run.codes.empty());
            continue;
        }
        // Plain entries extract without a password, and the end code below shows that refused ones
        // do not stop the walk.
        for (const Expected& e : s.entries)
            EXPECT_EQ(run.codes[e.path], e.password.empty() ? 0 : ERAR_MISSING_PASSWORD) << e.path;
        EXPECT_EQ(run.end, ERAR_END_ARCHIVE);
    }
}

} // namespace
