/*
 * Gives tests a scratch folder, listings of what lies in a folder, whole-file reads and writes, a
 * digest and a descriptor count. Tree shows names, folders and links without following them, while
 * FilesUnder reads contents, through links to files too. TempDir throws when it cannot make its
 * folder, but the listing and digest helpers report many failures just by an empty or shorter
 * result.
 */
#include "tests/support/Files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir()
{
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, hence the writable
    // string, which afterwards holds the real path.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/install-test-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // Folders the tests made read-only must become writable again to be removed.
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat* st, int type, struct FTW*) {
            if (type == FTW_D)
                chmod(p, st->st_mode | 0700);
            return 0;
        },
        16, FTW_PHYS);
    // FTW_DEPTH visits a folder after its contents, since remove only deletes empty folders.
    // FTW_PHYS removes links themselves and leaves their targets alone. A failed remove returns
    // non-zero, which ends the walk.
    nftw(
        path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

static void Walk(const std::string& root, const std::string& rel, std::map<std::string, std::string>& out)
{
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d)
        return;
    while (struct dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        std::string r = rel.empty() ? e->d_name : rel + "/" + e->d_name;
        std::string full = root + "/" + r;
        struct stat st;
        // lstat makes a link to a folder show up as a link, so the walk neither enters it nor
        // loops through it.
        if (lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            out[r + "/"] = "";
            Walk(root, r, out);
        } else if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            ssize_t n = readlink(full.c_str(), buf, sizeof buf);
            out[r] = " -> " + std::string(buf, n > 0 ? size_t(n) : 0);
        } else {
            out[r] = "";
        }
    }
    closedir(d);
}

std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> out;
    Walk(root, "", out);
    return out;
}

std::map<std::string, std::string> FilesUnder(const std::string& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).generic_string()] = ReadFile(e.path().string());
    return files;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

std::string Sha256(const std::string& path)
{
    // The path goes through the environment, so that no name is ever parsed by the shell.
    setenv("UNRAR_TEST_FILE", path.c_str(), 1);
    FILE* p = popen("sha256sum -b -- \"$UNRAR_TEST_FILE\"", "r");
    if (!p)
        return "";
    char buf[128] = {};
    // sha256sum prints the 64 hex digits first, so reading 64 bytes leaves out the file name. A
    // file it cannot read gives no output and so an empty string.
    size_t n = fread(buf, 1, 64, p);
    pclose(p);
    return std::string(buf, n);
}

bool Exists(const std::string& path)
{
    struct stat st;
    // Unlike a stat, this also finds a link whose target is gone.
    return lstat(path.c_str(), &st) == 0;
}

int EntriesIn(const std::string& folder)
{
    int n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        // The count includes "." and "..", and for /proc/self/fd the descriptor opendir itself
        // holds, so three open files give 6. Compare two counts rather than reading one as exact.
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

int OpenDescriptors() { return EntriesIn("/proc/self/fd"); }

} // namespace testsupport
