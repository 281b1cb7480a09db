// mkrelease as a packager meets it: each kind of broken release gives exactly its finding, and a
// packed release installs to the very content it was packed from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sys/wait.h>

#include "libs/unrar/unrar.h"
#include "tests/support/Files.h"
#include "tools/rarwriter/RarWriter.h"

namespace fs = std::filesystem;

namespace {

// The status stays -1 when the command could not be started or did not exit normally, so it never
// passes for an exit code.
struct CommandResult {
    int status = -1;
    std::string out;
};

CommandResult Command(const std::string& cmd)
{
    CommandResult r;
    // The shell merges stderr into the pipe, so messages from either stream end up in `out` and
    // can be shown when a check fails.
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Single quotes keep spaces and other shell characters in a path literal. The path must not
// contain a single quote itself.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The findings that are not ok, as "level subject" pairs, from the JSON report.
std::multiset<std::string> Problems(const std::string& json)
{
    std::multiset<std::string> out;
    // The pattern needs level and subject side by side in this order and spacing. Findings at
    // other levels do not match. The inner group steps over escaped quotes, and the subject is
    // kept in its escaped form. A multiset keeps repeated findings apart, so a duplicate report
    // makes a test fail.
    std::regex finding(R"re(\{"level": "(warning|error)", "subject": "((?:[^"\\]|\\.)*)")re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), finding); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1].str() + " " + (*it)[2].str());
    return out;
}

std::string Read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the file is complete when the
// function returns.
void Write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Rewrites install.ini line by line: a matching line gets the new value, or is dropped when
// `value` is null. A key that is not in the file is not added. Other lines keep their order, and
// the last one gains a newline if it had none.
void SetKey(const fs::path& release, const std::string& key, const std::string* value)
{
    std::string ini = Read(release / "install.ini"), out;
    size_t start = 0;
    while (start < ini.size()) {
        size_t end = ini.find('\n', start);
        std::string line = ini.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? ini.size() : end + 1;
        // Including the "=" makes the whole key match, dots and all, so a key that is merely a
        // prefix of another is not touched.
        if (line.rfind(key + "=", 0) == 0) {
            if (value)
                out += key + "=" + *value + "\n";
            continue;
        }
        out += line + "\n";
    }
    Write(release / "install.ini", out);
}

void Set(const fs::path& r, const std::string& key, const std::string& v) { SetKey(r, key, &v); }

class Mkrelease : public ::testing::Test {
protected:
    // Each call fills its own folder under `work`, so damage done to one copy cannot reach another
    // or the demo release itself. Links are copied as links.
    fs::path Demo(const std::string& name)
    {
        fs::path r = work / name;
        fs::create_directories(r);
        for (const auto& e : fs::directory_iterator(DEMO_RELEASE))
            fs::copy(e.path(), r / e.path().filename(), fs::copy_options::copy_symlinks);
        return r;
    }

    // Must be declared before `work`, which is initialised from its path. It also removes all the
    // releases when the fixture is destroyed.
    testsupport::TempDir tmp;
    const fs::path work = tmp.Path();
};

// One way to spoil a copy of the demo release, with the full list of findings it must cause. An
// empty list demands a report without warnings or errors.
struct BrokenRelease {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::multiset<std::string> problems; // "<entry>" stands for the name of an archive entry
};

TEST_F(Mkrelease, EachBrokenReleaseGivesExactlyItsFinding)
{
    // Keys are padded with dots to 11 characters and must match install.ini exactly. The list
    // serves twice: it generates the missing-key cases and tells key subjects from archive entries
    // when findings are compared.
    const std::vector<std::string> keys = {"APPZ.......", "SIZE.......", "DIR........", "FILERAR....", "NFO........",
                                           "REG........", "SCRTXT.....", "INFO.......", "TOTALFILES."};
    std::vector<BrokenRelease> cases = {
        {"demo", [](const fs::path&) {}, {}},
        {"size-with-unit", [](const fs::path& r) { Set(r, "SIZE.......", "20 MB"); }, {"error SIZE......."}},
        {"size-too-small", [](const fs::path& r) { Set(r, "SIZE.......", "1"); }, {"error SIZE......."}},
        {"size-generous", [](const fs::path& r) { Set(r, "SIZE.......", "100"); }, {"warning SIZE......."}},
        {"totalfiles-wrong", [](const fs::path& r) { Set(r, "TOTALFILES.", "4"); }, {"error TOTALFILES."}},
        {"totalfiles-not-a-number", [](const fs::path& r) { Set(r, "TOTALFILES.", "abc"); }, {"error TOTALFILES."}},
        {"misspelt-key",
         [](const fs::path& r) {
             // The real key is removed and one that is a dot short is appended, so the release
             // must be reported as lacking the real one.
             SetKey(r, "DIR........", nullptr);
             std::ofstream(r / "install.ini", std::ios::app) << "DIR.......=GlacierRun\n";
         },
         {"error DIR........"}},
        {"filerar-part2", [](const fs::path& r) { Set(r, "FILERAR....", "glacier.part2.rar"); }, {"error FILERAR...."}},
        {"middle-volume-missing",
         [](const fs::path& r) { fs::remove(r / "glacier.part3.rar"); },
         {"error FILERAR....", "error <entry>"}},
        {"last-volume-truncated",
         [](const fs::path& r) {
             fs::resize_file(r / "glacier.part5.rar", fs::file_size(r / "glacier.part5.rar") / 2);
         },
         {"error FILERAR....", "error <entry>"}},
        {"entry-damaged",
         [](const fs::path& r) {
             // Opening for both reading and writing keeps the existing contents, where a plain
             // output stream would truncate the volume.
             std::fstream f(r / "glacier.part3.rar", std::ios::in | std::ios::out | std::ios::binary);
             f.seekg(700000);
             char c = 0;
             f.get(c);
             // Reading moved the position on by one, so it is set back before writing. XOR with a
             // non-zero value is certain to change the byte, and the file's size stays the same.
             f.seekp(700000);
             f.put(char(c ^ 0x55));
         },
         {"error FILERAR....", "error <entry>"}},
        {"unsafe-name",
         [](const fs::path& r) {
             for (int i = 1; i <= 5; ++i)
                 fs::remove(r / ("glacier.part" + std::to_string(i) + ".rar"));
             // A single new archive replaces the five volumes, so FILERAR must name it, and the
             // count and size that described the demo's files are reset as well.
             rarwriter::Item ok{"fine.txt"}, evil{"../evil.txt"};
             ok.data = "fine";
             evil.data = "outside";
             rarwriter::Write((r / "glacier.rar").string(), {ok, evil}, rarwriter::Options{});
             Set(r, "FILERAR....", "glacier.rar");
             Set(r, "TOTALFILES.", "1");
             Set(r, "SIZE.......", "1");
         },
         {"error FILERAR....", "error <entry>"}},
        {"garbage-module",
         [](const fs::path& r) { Write(r / "install.dat", std::string(4000, '\x5a')); },
         {"error install.dat"}},
        {"silent-module",
         [](const fs::path& r) {
             // A MOD header with one empty sample and one pattern of nothing: it loads and is silent.
             std::string mod(1084 + 1024, '\0');
             // In the MOD layout the song length is at byte 950, the "M.K." mark at 1080 and the
             // pattern data from 1084. One pattern takes 64 rows × 4 channels × 4 bytes = 1024
             // bytes.
             memcpy(&mod[0], "silence", 7);
             mod[950] = 1;
             memcpy(&mod[1080], "M.K.", 4);
             Write(r / "install.dat", mod);
         },
         {"warning install.dat"}},
        {"reg-outside", [](const fs::path& r) { Set(r, "REG........", "../notes.txt"); }, {"error REG........"}},
        {"reg-lowercase-none", [](const fs::path& r) { Set(r, "REG........", "none"); }, {"error REG........"}},
        {"dir-with-slash", [](const fs::path& r) { Set(r, "DIR........", "Games/Glacier"); }, {"error DIR........"}},
        {"nfo-missing", [](const fs::path& r) { fs::remove(r / "glacier.nfo"); }, {"error NFO........"}},
        {"library-missing", [](const fs::path& r) { fs::remove(r / "libunrar.so"); }, {"error libunrar.so"}},
    };
    // The part before the first dot names the case, so "APPZ......." gives "missing-APPZ". strdup
    // makes a copy that outlives the temporary string, as `name` is only a pointer.
    for (const std::string& key : keys)
        cases.push_back({strdup(("missing-" + key.substr(0, key.find('.'))).c_str()),
                         [key](const fs::path& r) { SetKey(r, key, nullptr); },
                         {"error " + key}});

    for (const BrokenRelease& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path release = Demo(c.name);
        c.damage(release);
        const CommandResult run = Command(std::string(MKRELEASE) + " check --json " + Quote(release));
        std::multiset<std::string> got = Problems(run.out);
        std::multiset<std::string> entriesMapped;
        for (const std::string& p : got) {
            const std::string subject = p.substr(p.find(' ') + 1);
            // Entry names depend on the archive, so a subject that has a dot and is neither a key
            // nor a known file is replaced by a placeholder: "error ../evil.txt" becomes "error
            // <entry>". Subjects without a dot stay as they are. A new release file with a dot in
            // its name must be added here, or it is taken for an entry.
            bool isKey = std::find(keys.begin(), keys.end(), subject) != keys.end() ||
                         subject.find('.') == std::string::npos || subject == "install.ini" ||
                         subject == "install.dat" || subject == "libunrar.so" || subject == "libQvz.so";
            entriesMapped.insert(isKey ? p : p.substr(0, p.find(' ')) + " <entry>");
        }
        EXPECT_EQ(entriesMapped, c.problems) << run.out;
        // Warnings alone must leave the exit status at 0, as with "size-generous"; a single error
        // makes it 1.
        const bool errors = std::any_of(c.problems.begin(), c.problems.end(),
                                        [](const std::string& p) { return p.rfind("error", 0) == 0; });
        EXPECT_EQ(run.status, errors ? 1 : 0) << run.out;
    }
}

// Extracts every entry of the set into `dest` through the library, as the installer does.
int Install(const fs::path& firstVolume, const fs::path& dest)
{
    // The library's structures and calls take non-const char pointers, so writable copies are kept
    // alive until the archive is closed.
    std::string arc = firstVolume.string(), to = dest.string();
    RAROpenArchiveData open = {};
    open.ArcName = arc.data();
    open.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchive(&open);
    if (!h)
        return int(open.OpenResult);
    RARHeaderData hd;
    // One variable carries both results: a failed extraction breaks out with its code, and
    // otherwise the loop stops when reading a header returns non-zero. Only the end of the archive
    // counts as success, so a missing volume or bad header is returned as an error.
    int r;
    while ((r = RARReadHeader(h, &hd)) == 0)
        if ((r = RARProcessFile(h, RAR_EXTRACT, to.data(), nullptr)))
            break;
    RARCloseArchive(h);
    return r == ERAR_END_ARCHIVE ? 0 : r;
}

TEST_F(Mkrelease, PackedReleasePassesItsCheckAndInstallsTheContent)
{
    const fs::path content = work / "content";
    fs::create_directories(content / "Données" / "niveau 1");
    fs::create_directories(content / "empty" / "deeper");
    fs::create_directories(content / "空");
    // At 3,000,003 bytes this file is larger than the 1M volume size, so the set has to be split
    // and installing must join an entry across volumes.
    Write(content / "Données" / "niveau 1" / "carte.bin", std::string(3'000'000, 'x') + "end");
    Write(content / "空" / "説明.txt", "読んでください\n");
    Write(content / "readme.txt", "hello\n");
    fs::create_symlink("readme.txt", content / "LISEZMOI");
    Write(work / "notes.nfo", "\xdb\xdb\xdb notes \xdb\xdb\xdb\r\n");

    const fs::path out = work / "release";
    const std::string pack = std::string(MKRELEASE) + " pack " + Quote(content) + " " + Quote(out) +
                             " --name 'Données Run' --volume-size 1M --nfo " + Quote(work / "notes.nfo") +
                             " --info 'Notes' --scroller 'Hello'";
    CommandResult packed = Command(pack);
    // Stops the test here on failure, since all later steps read the packed release.
    ASSERT_EQ(packed.status, 0) << packed.out;
    EXPECT_NE(packed.out.find("0 errors, 0 warnings"), std::string::npos) << packed.out;
    const std::string ini = Read(out / "install.ini");
    // The three regular files are counted; the folders and the link are not. Their contents come
    // to 3,000,003 + 22 + 6 = 3,000,031 bytes, for which SIZE must be 3.
    EXPECT_NE(ini.find("TOTALFILES.=3\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SIZE.......=3\n"), std::string::npos) << ini;
    // The space in the release name becomes a hyphen in the archive's name, while the accented
    // letter is kept.
    EXPECT_NE(ini.find("FILERAR....=Données-Run.part1.rar\n"), std::string::npos) << ini;

    const fs::path installed = work / "installed";
    fs::create_directories(installed);
    ASSERT_EQ(Install(out / "Données-Run.part1.rar", installed), 0);
    // Without --no-dereference a link replaced by a copy of its target would pass. The recursive
    // comparison also reports anything missing or extra, including the empty folders.
    const CommandResult diff = Command("diff -r --no-dereference " + Quote(content) + " " + Quote(installed));
    EXPECT_EQ(diff.status, 0) << diff.out;

    // A second pack into the same folder is refused unless asked for.
    CommandResult again = Command(pack);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("--force"), std::string::npos) << again.out;
    CommandResult forced = Command(pack + " --force");
    EXPECT_EQ(forced.status, 0) << forced.out;
}

} // namespace
