// Unnamed files made ahead: served in the folder the entries keep going to, with the mode asked
// for, nameless until linked, and nothing left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/unrar/SpareFiles.h"
#include "tests/support/Files.h"

namespace {

struct Folder {
    int fd = -1;
    struct stat st = {};
    explicit Folder(const std::string& path)
    {
        mkdir(path.c_str(), 0755);
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fstat(fd, &st);
    }
    ~Folder() { close(fd); }
};

// Entries of a folder of /proc: the process's open handles, or its threads.
int Entries(const char* folder)
{
    int n = 0;
    if (DIR* d = opendir(folder)) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}
int OpenDescriptors() { return Entries("/proc/self/fd"); }
int Threads() { return Entries("/proc/self/task"); }

// Spare files from `spares` for `folder`, waiting for the maker when none is ready yet.
std::vector<int> TakeSome(unrar::SpareFiles& spares, const Folder& folder, mode_t mode, size_t count)
{
    std::vector<int> got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
        const int fd = spares.Take(folder.fd, folder.st.st_dev, folder.st.st_ino, mode);
        if (fd >= 0)
            got.push_back(fd);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

TEST(SpareFiles, ServesTheFolderInUseWithItsModeAndLeavesNothing)
{
    testsupport::TempDir td;
    const int before = OpenDescriptors();
    {
        Folder a(td / "a"), b(td / "b");
        unrar::SpareFiles spares;
        // A single entry in a folder starts nothing.
        EXPECT_EQ(spares.Take(a.fd, a.st.st_dev, a.st.st_ino, 0640), -1);
        const std::vector<int> inA = TakeSome(spares, a, 0640, 20);
        ASSERT_EQ(inA.size(), 20u);
        for (int fd : inA) {
            struct stat st;
            ASSERT_EQ(fstat(fd, &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 0u) << "a spare file has no name";
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(st.st_size, 0);
        }
        const std::string path = "/proc/self/fd/" + std::to_string(inA[0]);
        ASSERT_EQ(linkat(AT_FDCWD, path.c_str(), a.fd, "named", AT_SYMLINK_FOLLOW), 0);
        for (int fd : inA)
            close(fd);

        // The entries move on to another folder with another mode: the files follow.
        const std::vector<int> inB = TakeSome(spares, b, 0600, 12);
        ASSERT_EQ(inB.size(), 12u);
        for (int fd : inB) {
            struct stat st;
            ASSERT_EQ(fstat(fd, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            close(fd);
        }
        // Entries that take turns between folders get none, and cost no handle each.
        for (int i = 0; i < 6; ++i) {
            const Folder& f = i % 2 ? a : b;
            EXPECT_EQ(spares.Take(f.fd, f.st.st_dev, f.st.st_ino, 0644), -1);
        }
    }
    EXPECT_EQ(testsupport::Tree(td.Path()),
              (std::map<std::string, std::string>{{"a/", ""}, {"a/named", ""}, {"b/", ""}}));
    EXPECT_EQ(OpenDescriptors(), before) << "a handle of the maker is left open";
}

TEST(SpareFiles, AFewEntriesInAFolderStartNothing)
{
    testsupport::TempDir td;
    Folder a(td / "a");
    const int handles = OpenDescriptors(), threads = Threads();
    unrar::SpareFiles spares;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(spares.Take(a.fd, a.st.st_dev, a.st.st_ino, 0644), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Threads(), threads) << "a maker was started for a handful of entries";
    EXPECT_EQ(OpenDescriptors(), handles) << "files were made for a handful of entries";
}

TEST(SpareFiles, AFolderWithoutUnnamedFilesIsLeftToTheCaller)
{
    Folder proc("/proc");
    unrar::SpareFiles spares;
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(spares.Take(proc.fd, proc.st.st_dev, proc.st.st_ino, 0644), -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace
