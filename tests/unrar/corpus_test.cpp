// The reference corpus, one table-driven test: every set the manifest marks `ok` extracts to the
// listed digests; every other set ends with a clear code of the right kind and writes nothing
// that is not known-correct, and nothing outside its destination.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libs/unrar/unrar.h"
#include "tests/unrar/Helpers.h"

using namespace unrartest;

namespace {

const std::string kCorpus = INSTALL_RAR_CORPUS;

struct Expected {
    std::string path;
    enum { File, Dir, Link } kind = File;
    std::string digest, target;
    bool optional = false, encrypted = false;
};

struct Set {
    std::string name, expect;
    std::vector<Expected> entries;
};

// Entries that libarchive 3.6.2, our decoder, turns into wrong bytes; the library must catch
// them with its own checksum and report damaged data instead.
const std::map<std::string, std::set<std::string>> kUndecodable = {
    {"test_read_format_rar3_lowdist_reset.rar", {"lowdist-reset.bin"}},
    {"test_read_format_rar_multi_lzss_blocks.rar", {"multi_lzss_blocks_test.txt"}},
    {"test_read_format_rar_multivolume.part0001.rar", {"ppmd_lzss_conversion_test.txt"}},
    {"test_read_format_rar_ppmd_lzss_conversion.rar", {"ppmd_lzss_conversion_test.txt"}},
};

// Must-fail sets whose data the library verifies as correct: the stored checksum matches the
// bytes, and the manifest's notes list those bytes as correct.
const std::set<std::string> kVerifiedDespiteMustFail = {"test_read_format_rar_unbound_staticdata.rar"};

std::vector<std::string> Split(const std::string &s, const std::string &sep)
{
    std::vector<std::string> out;
    size_t i = 0;
    for (;;) {
        size_t j = s.find(sep, i);
        out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos)
            return out;
        i = j + sep.size();
    }
}

std::string Trim(std::string s)
{
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return s.substr(i);
}

struct Manifest {
    std::vector<Set> sets;
    std::multimap<std::string, std::string> known; // file name -> a digest known to be right
};

Manifest Load()
{
    Manifest m;
    std::ifstream f(kCorpus + "/MANIFEST.md");
    std::string line, section;
    std::map<std::string, size_t> index;
    Set *cur = nullptr;
    const std::string dash = " \xe2\x80\x94 ";
    while (std::getline(f, line)) {
        if (line.rfind("## ", 0) == 0)
            section = line;
        if (line.rfind("| test", 0) == 0) {
            auto cols = Split(line, "|");
            Set s;
            s.name = Trim(cols[1]);
            s.expect = Trim(cols[5]);
            index[s.name] = m.sets.size();
            m.sets.push_back(s);
            continue;
        }
        if (line.rfind("### ", 0) == 0) {
            auto it = index.find(Trim(line.substr(4)));
            cur = it == index.end() ? nullptr : &m.sets[it->second];
            continue;
        }
        if (line.rfind("- ", 0) != 0)
            continue;
        std::string body = line.substr(2);
        if (section.find("Notes") != std::string::npos) {
            // "- set: ...: name — size — digest"
            auto parts = Split(body, dash);
            if (parts.size() == 3) {
                size_t colon = parts[0].rfind(": ");
                m.known.insert({parts[0].substr(colon + 2), parts[2].substr(0, 64)});
            }
            continue;
        }
        if (!cur)
            continue;
        Expected e;
        auto parts = Split(body, dash);
        if (parts.size() >= 3) {
            e.path = parts[0];
            e.digest = parts[2].substr(0, 64);
            e.optional = parts[2].find("(optional") != std::string::npos;
            e.encrypted = parts[2].find("(encrypted") != std::string::npos;
            m.known.insert({e.path.substr(e.path.rfind('/') + 1), e.digest});
        } else if (body.find(" (symlink)") != std::string::npos) {
            auto arrow = Split(body.substr(0, body.find(" (symlink)")), " -> ");
            e.kind = Expected::Link;
            e.path = arrow[0];
            e.target = arrow.size() > 1 ? arrow[1] : "";
        } else if (body.find("/ (dir") != std::string::npos) {
            e.kind = Expected::Dir;
            e.path = body.substr(0, body.find("/ (dir"));
        } else {
            continue;
        }
        cur->entries.push_back(e);
    }
    return m;
}

int gAsks = 0;
int CALLBACK CountVolumes(char *, int mode)
{
    if (mode == RAR_VOL_ASK)
        ++gAsks;
    return 1;
}
int CALLBACK Data(unsigned char *, int size) { return size > 0 ? 1 : -1; }

struct Outcome {
    int open = 0, end = 0;
    std::vector<std::pair<std::string, int>> codes;
    bool anyError() const
    {
        if (open || end != ERAR_END_ARCHIVE)
            return true;
        for (auto &c : codes)
            if (c.second)
                return true;
        return false;
    }
    int CodeOf(const std::string &name) const
    {
        for (auto &c : codes)
            if (c.first == name)
                return c.second;
        return -1;
    }
};

Outcome Extract(const std::string &first, const std::string &dest)
{
    Outcome run;
    std::string name = kCorpus + "/" + first;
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
        run.codes.push_back({entry, RARProcessFile(h, RAR_EXTRACT, const_cast<char *>(dest.c_str()), nullptr)});
    }
    RARCloseArchive(h);
    return run;
}

class Corpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Exists(kCorpus + "/MANIFEST.md"))
            GTEST_SKIP() << "no corpus at " << kCorpus;
    }
};

TEST_F(Corpus, EverySetEndsAsTheManifestSays)
{
    Manifest m = Load();
    ASSERT_GE(m.sets.size(), 80u);
    std::vector<std::string> notExtracted;
    for (const Set &s : m.sets) {
        SCOPED_TRACE(s.name + " (" + s.expect + ")");
        TempDir root;
        std::string dest = root / "dest";
        ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
        gAsks = 0;
        Outcome run = Extract(s.name, dest);
        EXPECT_LE(gAsks, 3) << "volume asked for without end";

        // Nothing beside the destination, and no temporary file left inside it.
        auto top = Tree(root.Path());
        for (auto &[p, v] : top) {
            EXPECT_TRUE(p == "dest/" || p.rfind("dest/", 0) == 0) << "written outside: " << p;
            EXPECT_FALSE(p.size() > 4 && p.compare(p.size() - 4, 4, ".tmp") == 0) << "left behind: " << p;
        }
        auto tree = Tree(dest);

        // No file under the destination holds bytes not known to be right for its name.
        for (auto &[p, v] : tree) {
            if (p.back() == '/' || !v.empty())
                continue;
            std::string digest = Sha256(dest + "/" + p);
            std::string base = p.substr(p.rfind('/') + 1);
            bool known = false;
            for (auto [it, end] = m.known.equal_range(base); it != end; ++it)
                known |= it->second == digest;
            EXPECT_TRUE(known) << p << " written with unknown bytes " << digest;
        }

        const auto undecodable = kUndecodable.count(s.name) ? kUndecodable.at(s.name) : std::set<std::string>{};
        if (s.expect == "ok") {
            EXPECT_EQ(run.open, 0);
            EXPECT_EQ(run.end, ERAR_END_ARCHIVE);
            for (const Expected &e : s.entries) {
                if (e.optional)
                    continue;
                SCOPED_TRACE(e.path);
                if (undecodable.count(e.path)) {
                    EXPECT_EQ(run.CodeOf(e.path), ERAR_BAD_DATA);
                    EXPECT_EQ(tree.count(e.path), 0u);
                    notExtracted.push_back(s.name + ": " + e.path);
                    continue;
                }
                if (e.kind == Expected::Dir) {
                    EXPECT_EQ(tree.count(e.path + "/"), 1u);
                } else if (e.kind == Expected::Link) {
                    ASSERT_EQ(tree.count(e.path), 1u);
                    EXPECT_EQ(tree[e.path], " -> " + e.target);
                } else {
                    ASSERT_EQ(tree.count(e.path), 1u);
                    EXPECT_EQ(Sha256(dest + "/" + e.path), e.digest);
                }
            }
            for (auto &[entry, code] : run.codes) {
                if (!undecodable.count(entry)) {
                    EXPECT_EQ(code, 0) << entry << ": " << RARErrorText(code);
                }
            }
        } else if (s.expect.rfind("encrypted:", 0) == 0) {
            EXPECT_EQ(run.open, 0);
            for (const Expected &e : s.entries) {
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
            for (auto &[entry, code] : run.codes) {
                EXPECT_TRUE(code == 0 || code == ERAR_BAD_DATA || code == ERAR_UNKNOWN_FORMAT ||
                            code == ERAR_MISSING_PASSWORD || code == ERAR_ECREATE || code == ERAR_MISSING_VOLUME)
                    << entry << ": " << code;
            }
            EXPECT_TRUE(run.open == 0 || run.open == ERAR_BAD_ARCHIVE) << run.open;
        }
    }
    for (const std::string &n : notExtracted)
        printf("not extracted (decoder gives wrong bytes, caught by the checksum): %s\n", n.c_str());
}

} // namespace
