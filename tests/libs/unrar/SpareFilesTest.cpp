// Unnamed files made ahead: served in the folder the entries keep going to, with the mode asked
// for, nameless until linked, and nothing left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/unrar/Cores.h"
#include "libs/unrar/SpareFiles.h"
#include "tests/support/Files.h"

namespace {

// The tests play the part of the thread that writes entries: they ask SpareFiles for unnamed files
// and get a descriptor, or -1 when they would have to make the file themselves. Folder holds what
// those calls need, an open directory handle with its device and inode. Files come from a
// background maker, so TakeSome polls for them, and its repeated requests are also what marks a
// folder as in use. Trees and descriptor counts are compared after an inner scope has destroyed
// the SpareFiles object, so whatever it still held must be gone by then.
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

// Linux keeps one directory per thread there, so the number of entries is the number of threads.
int Threads() { return testsupport::EntriesIn("/proc/self/task"); }

// Spare files from `spares` for `folder`, waiting for the maker when none is ready yet.
std::vector<int> TakeSome(unrar::SpareFiles& spares, const Folder& folder, mode_t mode, size_t count)
{
    std::vector<int> got;
    // The deadline turns a maker that never delivers into a short vector instead of a hang, so
    // callers check the size. They also own the descriptors and must close them.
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
    if (unrar::OnlineCores() < 2)
        GTEST_SKIP() << "files are made ahead only where a second core can make them";
    testsupport::TempDir td;
    const int before = testsupport::OpenDescriptors();
    {
        // Declared before spares, so the folder handles are closed only after the maker has been
        // shut down.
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
            // The mask removes the file type bits and leaves the permissions, which must be
            // exactly those asked for.
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(st.st_size, 0);
        }
        // Linking through /proc with AT_SYMLINK_FOLLOW names the open file itself; without the
        // flag the call would try to link the symbolic link in /proc.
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
            // Files were last served for b, and i = 0 asks for b again but with mode 0644, so the
            // ready 0600 files do not fit. From then on the folder changes with each call.
            const Folder& f = i % 2 ? a : b;
            EXPECT_EQ(spares.Take(f.fd, f.st.st_dev, f.st.st_ino, 0644), -1);
        }
    }
    // Just the linked file remains, empty as it was made; the unlinked ones vanished when their
    // last descriptor was closed.
    EXPECT_EQ(testsupport::Tree(td.Path()),
              (std::map<std::string, std::string>{{"a/", ""}, {"a/named", ""}, {"b/", ""}}));
    EXPECT_EQ(testsupport::OpenDescriptors(), before) << "a handle of the maker is left open";
}

// What an unnamed file open for writing holds, read through another handle to it.
std::string Contents(int fd)
{
    // The descriptor is open for writing only, so the file is opened anew for reading through
    // /proc, as it has no other path.
    const int in = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    std::string s(1 << 16, '\0');
    const ssize_t n = in < 0 ? -1 : pread(in, s.data(), s.size(), 0);
    // A failed open or read gives an empty string. At most 64 KiB is returned, far more than these
    // tests write.
    s.resize(n > 0 ? size_t(n) : 0);
    if (in >= 0)
        close(in);
    return s;
}

// A file prepared with its data and time is taken by content: only a file with exactly that
// mode, time and data is handed out, and the ones asked for before it are dropped.
TEST(SpareFiles, PreparedFilesAreTakenByTheirContentAndLeaveNothing)
{
    if (unrar::OnlineCores() < 2)
        GTEST_SKIP() << "files are made ahead only where a second core can make them";
    testsupport::TempDir td;
    const int before = testsupport::OpenDescriptors();
    {
        Folder a(td / "a"), b(td / "b");
        unrar::SpareFiles spares;
        // Prepare has an effect only for a folder already being served, as the "a folder not
        // served" case shows, so this warm-up must come first.
        for (int fd : TakeSome(spares, a, 0640, 20)) // the folder is served from now on
            close(fd);
        const struct timespec when = {1600000000, 250};
        const auto prepare = [&](const Folder& f, mode_t mode, const struct timespec* t, const std::string& data) {
            spares.Prepare(f.st.st_dev, f.st.st_ino, mode, t, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size());
        };
        const auto take = [&](mode_t mode, const struct timespec* t, const std::string& data) {
            return spares.TakePrepared(mode, t, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        };

        prepare(a, 0640, &when, "first");
        prepare(a, 0640, &when, "second");
        // There is no polling here, unlike in TakeSome: a take straight after Prepare has to
        // deliver the file.
        const int second = take(0640, &when, "second");
        ASSERT_GE(second, 0);
        struct stat st;
        ASSERT_EQ(fstat(second, &st), 0);
        EXPECT_EQ(st.st_nlink, 0u) << "a prepared file has no name";
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, when.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, when.tv_nsec);
        EXPECT_EQ(Contents(second), "second");
        close(second);
        EXPECT_EQ(take(0640, &when, "first"), -1) << "a file asked for before the one taken is kept";

        const struct timespec other = {1600000001, 250};
        // Each case differs from the request for mode 0640, time when and data "same" in exactly
        // one respect. The folder is held by reference because a copied Folder would close the
        // same descriptor a second time.
        const struct {
            const char* what;
            const Folder& folder;
            mode_t mode;
            const struct timespec* time;
            std::string data;
        } misses[] = {
            {"another time", a, 0640, &other, "same"},       {"no time", a, 0640, nullptr, "same"},
            {"another mode", a, 0600, &when, "same"},        {"a byte more", a, 0640, &when, "same!"},
            {"a folder not served", b, 0640, &when, "same"},
        };
        for (const auto& m : misses) {
            prepare(m.folder, m.mode, m.time, m.data);
            EXPECT_EQ(take(0640, &when, "same"), -1) << m.what;
        }
        // Only the two latest are kept.
        prepare(a, 0640, nullptr, "one");
        prepare(a, 0640, nullptr, "two");
        prepare(a, 0640, nullptr, "three");
        // "three" pushed this one out. The miss must not drop the files still kept, since "three"
        // is taken right after it.
        EXPECT_EQ(take(0640, nullptr, "one"), -1);
        const int three = take(0640, nullptr, "three");
        ASSERT_GE(three, 0);
        EXPECT_EQ(Contents(three), "three");
        close(three);
        // Never taken, so that destroying spares with a prepared file in hand is covered by the
        // descriptor count below.
        prepare(a, 0640, nullptr, "left for the end");
    }
    EXPECT_EQ(testsupport::Tree(td.Path()), (std::map<std::string, std::string>{{"a/", ""}, {"b/", ""}}));
    EXPECT_EQ(testsupport::OpenDescriptors(), before) << "a prepared file is left open";
}

TEST(SpareFiles, AFewEntriesInAFolderStartNothing)
{
    testsupport::TempDir td;
    Folder a(td / "a");
    // Counted before spares exists, so a thread or handle made by its constructor would be noticed
    // too.
    const int handles = testsupport::OpenDescriptors(), threads = Threads();
    unrar::SpareFiles spares;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(spares.Take(a.fd, a.st.st_dev, a.st.st_ino, 0644), -1);
    // Gives a maker started by mistake time to show up in the counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Threads(), threads) << "a maker was started for a handful of entries";
    EXPECT_EQ(testsupport::OpenDescriptors(), handles) << "files were made for a handful of entries";
}

TEST(SpareFiles, AFolderWithoutUnnamedFilesIsLeftToTheCaller)
{
    // /proc cannot hold unnamed files. The mkdir in Folder fails as the directory exists, which is
    // ignored, and the open succeeds.
    Folder proc("/proc");
    unrar::SpareFiles spares;
    // Well past the 12 requests that start nothing in the test above, with pauses that give a
    // maker time to try; the answer must stay -1 throughout.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(spares.Take(proc.fd, proc.st.st_dev, proc.st.st_ino, 0644), -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace
