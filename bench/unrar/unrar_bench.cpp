// Extraction speed and peak memory of the RAR library against its floor (a bare libarchive loop
// over the same volumes, which verifies nothing on stored data), a peer extractor (unar) and the
// physical floor (cat of the volumes), all in the same run and into the same file system.
//
//   unrar_bench [--size MiB] [--compressed-size MiB] [--dir FOLDER] [--rounds N] [--set-rounds N]
//               [--corpus FOLDER] [--small N] [--cases stored,small,compressed,rar5,rar29] [--keep]
//
// `compressed` stands for both `corpus` (the corpus's compressed sets together) and `written`
// (writer-made RAR 5 sets); `rar5` and `rar29` measure the corpora's largest RAR 5 and RAR 2.9 sets one by one. The
// sets are generated into a temporary folder under FOLDER (default: $TMPDIR or /tmp) and removed at the end; with
// --keep the writer-made ones stay there. `rar5` and `rar29` take the best of --set-rounds (default 9)
// rather than of --rounds (default 3): each of their runs lasts under a second, where one busy
// moment of a shared host weighs more than in the long runs.

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <string>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "libs/unrar/unrar.h"
#include "tools/rarwriter/RarWriter.h"

namespace {

struct Result {
    double seconds = 0;
    double cpu = 0; // user + system seconds of the child
    long maxRssKiB = 0;
    bool ok = false;
};

void RemoveTree(const std::string& p)
{
    nftw(
        p.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return remove(f); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// `dir` empty, whatever the run before left in it.
void EmptyFolder(const std::string& dir)
{
    RemoveTree(dir);
    mkdir(dir.c_str(), 0755);
}

// Runs `fn` in a child process, so that its peak memory is its own; returns time and memory.
Result Measure(const std::function<int()>& fn)
{
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    struct rusage ru = {};
    wait4(pid, &status, 0, &ru);
    auto t1 = std::chrono::steady_clock::now();
    Result r;
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.maxRssKiB = ru.ru_maxrss;
    r.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

int Exec(std::vector<std::string> args, const std::string& stdoutFile = "")
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        int out = stdoutFile.empty() ? null : open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

long long gBytes = 0;
int CALLBACK CountData(unsigned char*, int size)
{
    gBytes += size;
    return 1;
}
int CALLBACK AnswerVolume(char*, int) { return 1; }

int ExtractApi(const std::string& first, const std::string& dest)
{
    RAROpenArchiveData d = {};
    std::string name = first;
    d.ArcName = name.data();
    d.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchive(&d);
    if (!h)
        return 1;
    RARSetChangeVolProc(h, AnswerVolume);
    RARSetProcessDataProc(h, CountData);
    RARHeaderData hd = {};
    int failures = 0, r;
    while ((r = RARReadHeader(h, &hd)) == 0)
        if (RARProcessFile(h, RAR_EXTRACT, const_cast<char*>(dest.c_str()), nullptr) != 0)
            ++failures;
    RARCloseArchive(h);
    return failures || r != ERAR_END_ARCHIVE ? 1 : 0;
}

// The floor: libarchive reading the volumes as one set, each entry written with plain writes.
int ExtractLibarchive(const std::vector<std::string>& vols, const std::string& dest)
{
    struct archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    std::vector<const char*> names;
    for (auto& v : vols)
        names.push_back(v.c_str());
    names.push_back(nullptr);
    if (archive_read_open_filenames(a, names.data(), 64 * 1024) != ARCHIVE_OK)
        return 1;
    struct archive_entry* e;
    int rc = 0, next;
    while ((next = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        std::string path = dest + "/" + archive_entry_pathname(e);
        if (archive_entry_filetype(e) == AE_IFDIR) {
            mkdir(path.c_str(), 0755);
            continue;
        }
        for (size_t s = path.find('/', dest.size() + 1); s != std::string::npos; s = path.find('/', s + 1))
            mkdir(path.substr(0, s).c_str(), 0755);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const void* buf;
        size_t size;
        la_int64_t off;
        int r;
        while ((r = archive_read_data_block(a, &buf, &size, &off)) == ARCHIVE_OK)
            if (fd >= 0 && size && write(fd, buf, size) != ssize_t(size))
                rc = 1;
        if (r != ARCHIVE_EOF)
            rc = 1;
        if (fd >= 0)
            close(fd);
    }
    if (next != ARCHIVE_EOF) {
        fprintf(stderr, "libarchive: %s\n", archive_error_string(a));
        rc = 1;
    }
    archive_read_free(a);
    return rc;
}

void Fill(const std::string& path, uint64_t size, uint64_t seed)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<uint64_t> buf(1 << 17);
    uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
    for (uint64_t done = 0; done < size;) {
        for (uint64_t& v : buf) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        size_t n = size_t(std::min<uint64_t>(size - done, buf.size() * 8));
        if (write(fd, buf.data(), n) != ssize_t(n))
            break;
        done += n;
    }
    close(fd);
}

// Words from a small vocabulary: compresses about as well as prose.
std::string TextLike(uint64_t size, uint64_t seed)
{
    static const char* words[] = {"glacier",    "run",   "across",  "frozen", "peaks", "split-screen",
                                  "races",      "ghost", "replays", "and",    "an",    "original",
                                  "soundtrack", "the",   "of",      "to",     "\n"};
    std::string s;
    s.reserve(size + 16);
    uint64_t x = seed * 0x9e3779b97f4a7c15ull + 7;
    while (s.size() < size) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s += words[x % 17];
        s += ' ';
    }
    s.resize(size);
    return s;
}

// Structured records with noise: compresses like program data or game assets, by about half.
std::string BinaryLike(uint64_t size, uint64_t seed)
{
    std::string s(size, '\0');
    uint64_t x = seed * 0x9e3779b97f4a7c15ull + 3;
    for (uint64_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s[i] = (x & 3) == 0 ? char(x >> 8) : i >= 48 ? s[i - 48 + ((x >> 4) & 3)] : char(i);
    }
    return s;
}

struct Row {
    const char* name;
    Result best;
    double slowest = 0; // seconds of the slowest round

    void Take(const Result& r)
    {
        if (best.seconds == 0 || r.seconds < best.seconds)
            best = r;
        slowest = std::max(slowest, r.seconds);
    }
};

// A goal on the first row's time or CPU as a ratio to another row's.
struct Goal {
    size_t peer; // index of the row compared with
    bool cpu;
    double most; // the ratio may be at most this
};

// "met" or "NOT met" for a ratio whose goal is at most `goal`.
const char* Verdict(double ratio, double goal) { return ratio <= goal ? "met" : "NOT met"; }

void Report(const char* title, std::vector<Row>& rows, double mib, const std::vector<Goal>& goals = {})
{
    printf("\n%s\n", title);
    double ours = rows[0].best.seconds;
    for (auto& r : rows) {
        if (r.best.seconds <= 0) {
            printf("  %-26s not available\n", r.name);
            continue;
        }
        char spread[48] = "";
        if (r.slowest > 0)
            snprintf(spread, sizeof spread, " (slowest +%.0f%%)", (r.slowest / r.best.seconds - 1) * 100);
        printf("  %-26s %8.3f s%s %9.1f MB/s  CPU %7.3f s  peak %7.1f MiB  ratio ours/this: time %.2f, CPU %.2f%s\n",
               r.name, r.best.seconds, spread, mib * 1.048576 / r.best.seconds, r.best.cpu, r.best.maxRssKiB / 1024.0,
               ours / r.best.seconds, rows[0].best.cpu / std::max(r.best.cpu, 1e-9), r.best.ok ? "" : "  (FAILED)");
    }
    for (const Goal& g : goals) {
        const Result& peer = rows[g.peer].best;
        if (peer.seconds <= 0)
            continue;
        const double ratio = g.cpu ? rows[0].best.cpu / std::max(peer.cpu, 1e-9) : ours / peer.seconds;
        printf("  goal: %s <= %.1f of %s: %.2f, %s%s\n", g.cpu ? "CPU" : "time", g.most, rows[g.peer].name, ratio,
               Verdict(ratio, g.most), rows[0].best.ok ? "" : " (but ours FAILED)");
    }
}

Result Best(int rounds, const std::function<Result()>& fn)
{
    Result best;
    for (int i = 0; i < rounds; ++i) {
        Result r = fn();
        if (best.seconds == 0 || r.seconds < best.seconds)
            best = r;
    }
    return best;
}

// The ratio of our time to a peer's in each round, where the two ran one after the other, so that
// a busy moment of the machine falls on both alike; its median and range against the goal.
void PairedGoal(const char* peer, const std::vector<double>& ours, const std::vector<double>& theirs, double most)
{
    std::vector<double> r;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        if (ours[i] > 0 && theirs[i] > 0)
            r.push_back(ours[i] / theirs[i]);
    if (r.empty())
        return;
    std::sort(r.begin(), r.end());
    const size_t n = r.size();
    const double median = n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
    printf("  goal: time <= %.1f of %s: median %.2f over %zu rounds (range %.2f to %.2f), %s\n", most, peer, median, n,
           r.front(), r.back(), median <= most ? "met" : "NOT met");
}

// What the benchmark writes into, for the titles: the goals hold on tmpfs and on a disk alike.
const char* FileSystemOf(const std::string& dir)
{
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0)
        return "unknown file system";
    switch (fs.f_type) {
    case TMPFS_MAGIC: return "tmpfs";
    case EXT4_SUPER_MAGIC: return "ext4";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case XFS_SUPER_MAGIC: return "xfs";
    default: return "another file system";
    }
}

// Many small stored files: the per-entry cost of the library against the libarchive loop and
// `tar -x` of the same files, all into fresh folders of the same file system.
void SmallEntries(const std::string& work, int count, int rounds)
{
    const std::string in = work + "/small-in", arc = work + "/small-arc", out = work + "/small-out";
    mkdir(in.c_str(), 0755);
    mkdir(arc.c_str(), 0755);
    const int perFolder = 1000;
    // Made in a child, so that the memory the writer used is not counted in the peaks below.
    if (fork() == 0) {
        std::vector<rarwriter::Item> items;
        std::string block(4096, '\0');
        for (int i = 0; i < count; ++i) {
            // Folders only as parts of the names: the loop makes them as a real extractor would.
            if (i % perFolder == 0)
                mkdir((in + "/f" + std::to_string(i / perFolder)).c_str(), 0755);
            for (size_t k = 0; k < block.size(); ++k)
                block[k] = char((i * 131 + int(k) * 7) >> 3);
            rarwriter::Item it;
            it.name = "f" + std::to_string(i / perFolder) + "/e" + std::to_string(i) + ".dat";
            int fd = open((in + "/" + it.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || write(fd, block.data(), block.size()) != ssize_t(block.size()))
                perror("small entry");
            close(fd);
            it.source = in + "/" + it.name;
            items.push_back(it);
        }
        rarwriter::Write(arc + "/small.rar", items, rarwriter::Options{});
        _exit(0);
    }
    wait(nullptr);
    const std::vector<std::string> volumes = {arc + "/small.rar"};
    const std::string tarFile = arc + "/small.tar";
    Exec({"tar", "-cf", tarFile, "-C", in, "."});
    RemoveTree(in);
    Exec({"sync"});
    // The last run's 200 MB and its removal are written back before the next run starts, so that
    // no run pays for the one before it.
    auto fresh = [&] {
        EmptyFolder(out);
        Exec({"sync"});
    };
    std::vector<Row> rows = {{"libunrar (API, callback)", {}}, {"libarchive loop (floor)", {}}, {"tar -x", {}}};
    // Rounds take turns, so that a busy moment of the machine falls on all three alike.
    const std::function<int()> runs[] = {[&] { return ExtractApi(volumes[0], out); },
                                         [&] { return ExtractLibarchive(volumes, out); },
                                         [&] {
                                             return Exec({"tar", "-xf", tarFile, "-C", out});
                                         }};
    std::vector<std::vector<double>> times(rows.size());
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < rows.size(); ++i) {
            const size_t k = (i + size_t(round)) % rows.size(); // each goes first in turn
            fresh();
            Result r = Measure(runs[k]);
            times[k].push_back(r.ok ? r.seconds : 0);
            if (rows[k].best.seconds == 0 || r.seconds < rows[k].best.seconds)
                rows[k].best = r;
        }
    printf("\n%d x 4 KiB stored entries in %d folders, on %s (best of %d rounds):\n", count,
           (count + perFolder - 1) / perFolder, FileSystemOf(work), rounds);
    for (auto& r : rows)
        printf("  %-26s %8.3f s  %6.1f us/entry  CPU %7.3f s  peak %7.1f MiB  ratio ours/this: %.2f%s\n", r.name,
               r.best.seconds, r.best.seconds * 1e6 / count, r.best.cpu, r.best.maxRssKiB / 1024.0,
               rows[0].best.seconds / r.best.seconds, r.best.ok ? "" : "  (FAILED)");
    PairedGoal(rows[1].name, times[0], times[1], 1.0);
    PairedGoal(rows[2].name, times[0], times[2], 1.5);
    RemoveTree(out);
    RemoveTree(arc);
}

// The volumes of a set named by its first, "name.partN.rar" with N of any width.
std::vector<std::string> VolumesOf(const std::string& first)
{
    std::vector<std::string> v = {first};
    size_t p = first.rfind(".part");
    if (p == std::string::npos || first.size() < 4 || first.compare(first.size() - 4, 4, ".rar") != 0)
        return v;
    const size_t width = first.size() - 4 - (p + 5);
    if (width == 0 || first.find_first_not_of("0123456789", p + 5) != first.size() - 4)
        return v;
    for (int i = 2; i < 10000; ++i) {
        char n[16];
        snprintf(n, sizeof n, "%0*d", int(width), i);
        std::string f = first.substr(0, p + 5) + n + ".rar";
        if (access(f.c_str(), R_OK) != 0)
            break;
        v.push_back(f);
    }
    return v;
}

// A corpus set measured alone: extracted `passes` times in one child, so that each run lasts long
// enough to time.
struct CorpusSet {
    const char* path; // under the corpora's folder
    int passes;
    bool peerRight; // libarchive's bytes are right, so its time is a goal
};

// Each set against the libarchive loop (time <= 0.8, CPU <= 1.0 where libarchive decodes it
// right) and unar (time <= 0.5), the rounds taking turns.
// unar, many times slower, runs only in the first rounds: more do not move its ratio.
constexpr int kUnarRounds = 3;

void CorpusSets(const char* title, const std::string& corpora, const std::vector<CorpusSet>& sets,
                const std::string& out, int rounds, bool haveUnar)
{
    printf("\n%s (best of %d, unar's of %d; goals: time <= 0.8 and CPU <= 1.0 of libarchive where it decodes the set "
           "right, time <= 0.5 of unar):\n",
           title, rounds, std::min(rounds, kUnarRounds));
    printf("  %-56s %6s %8s %8s %8s %8s %8s  %s\n", "set", "passes", "ours s", "CPU s", "libarch", "CPU s", "unar s",
           "ratios");
    for (const CorpusSet& s : sets) {
        const std::string first = corpora + "/" + s.path;
        if (access(first.c_str(), R_OK) != 0) {
            printf("  %-56s not in the corpus\n", s.path);
            continue;
        }
        const std::vector<std::string> vols = VolumesOf(first);
        // Each pass into a folder of its own, all removed between runs: removing the last pass's
        // files is neither extractor's work and would weigh on both alike.
        auto passes = [&](const std::function<int(const std::string&)>& once) {
            return [&, once] {
                int rc = 0;
                for (int k = 0; k < s.passes; ++k) {
                    const std::string dest = out + "/" + std::to_string(k);
                    mkdir(dest.c_str(), 0755);
                    rc |= once(dest);
                }
                return rc;
            };
        };
        const std::function<int()> runs[3] = {
            passes([&](const std::string& dest) { return ExtractApi(first, dest); }),
            passes([&](const std::string& dest) { return ExtractLibarchive(vols, dest); }),
            passes([&](const std::string& dest) { return Exec({"unar", "-q", "-f", "-o", dest, first}); })};
        Row rows[3] = {{"ours", {}}, {"libarchive", {}}, {"unar", {}}};
        // Each goes first in turn, and starts after the removal before it is written back: on a disk
        // file system, what the run before left and removed changes what making files costs.
        for (int round = 0; round < rounds; ++round)
            for (int i = 0; i < 3; ++i) {
                const int k = (i + round) % 3;
                if (k < 2 || (haveUnar && round < kUnarRounds)) {
                    EmptyFolder(out);
                    Exec({"sync"});
                    rows[k].Take(Measure(runs[k]));
                }
            }
        const Result &ours = rows[0].best, &peer = rows[1].best, &unar = rows[2].best;
        const double time = ours.seconds / peer.seconds, cpu = ours.cpu / std::max(peer.cpu, 1e-9);
        char verdicts[200];
        if (s.peerRight)
            snprintf(verdicts, sizeof verdicts, "libarchive time %.2f (%s), CPU %.2f (%s)", time, Verdict(time, 0.8),
                     cpu, Verdict(cpu, 1.0));
        else
            snprintf(verdicts, sizeof verdicts, "libarchive time %.2f, CPU %.2f (its bytes are wrong: no goal)", time,
                     cpu);
        char versusUnar[80] = "unar not available";
        if (haveUnar) {
            const double u = ours.seconds / unar.seconds;
            snprintf(versusUnar, sizeof versusUnar, "unar %.2f (%s)%s", u, Verdict(u, 0.5),
                     unar.ok ? "" : " (unar FAILED)");
        }
        printf("  %-56s %6d %8.4f %8.4f %8.4f %8.4f %8.4f  %s; %s%s\n", s.path, s.passes, ours.seconds, ours.cpu,
               peer.seconds, peer.cpu, haveUnar ? unar.seconds : 0.0, verdicts, versusUnar,
               ours.ok ? "" : "  (ours FAILED)");
    }
    RemoveTree(out);
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t mib = 1024, compressedMib = 256;
    int rounds = 3, setRounds = 9;
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string corpus = INSTALL_RAR_CORPUS;
    std::string cases = "stored,small,compressed,rar5,rar29";
    int smallCount = 50000;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--keep") {
            keep = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        ++i;
        if (a == "--size")
            mib = strtoull(argv[i], nullptr, 10);
        else if (a == "--dir")
            base = argv[i];
        else if (a == "--rounds")
            rounds = atoi(argv[i]);
        else if (a == "--set-rounds")
            setRounds = atoi(argv[i]);
        else if (a == "--corpus")
            corpus = argv[i];
        else if (a == "--cases")
            cases = argv[i];
        else if (a == "--small")
            smallCount = atoi(argv[i]);
        else if (a == "--compressed-size")
            compressedMib = strtoull(argv[i], nullptr, 10);
    }
    std::string work = base + "/unrar-bench-XXXXXX";
    if (!mkdtemp(work.data())) {
        perror("mkdtemp");
        return 1;
    }
    std::string in = work + "/in", arc = work + "/arc", out = work + "/out";
    mkdir(in.c_str(), 0755);
    mkdir(arc.c_str(), 0755);

    bool haveUnar = Exec({"sh", "-c", "command -v unar"}) == 0;
    auto wanted = [&](const char* c) {
        return ("," + cases + ",").find("," + std::string(c) + ",") != std::string::npos;
    };
    if (wanted("stored")) {
        // Eight files of mixed sizes, 1 GiB in all by default, in ten stored RAR 5 volumes.
        const uint64_t total = mib << 20;
        const double shares[8] = {0.30, 0.20, 0.15, 0.12, 0.10, 0.07, 0.04, 0.02};
        std::vector<rarwriter::Item> items;
        for (int i = 0; i < 8; ++i) {
            rarwriter::Item it;
            it.name = "data" + std::to_string(i) + ".bin";
            it.source = in + "/" + it.name;
            Fill(it.source, uint64_t(double(total) * shares[i]), uint64_t(i) + 1);
            items.push_back(it);
        }
        rarwriter::Options o;
        o.volumeSize = total / 10 + (1 << 20);
        auto written = rarwriter::Write(arc + "/set.rar", items, o);
        RemoveTree(in);
        printf("stored set: %zu volumes, %llu MiB, in %s\n", written.volumes.size(), (unsigned long long)mib,
               work.c_str());
        Exec({"sync"});

        std::vector<Row> rows = {{"libunrar (API, callback)", {}},
                                 {"libarchive loop (floor)", {}},
                                 {"unar", {}},
                                 {"cat of the volumes", {}}};
        const std::function<int()> runs[] = {[&] { return ExtractApi(written.volumes[0], out); },
                                             [&] { return ExtractLibarchive(written.volumes, out); },
                                             [&] {
                                                 return Exec({"unar", "-q", "-f", "-o", out, written.volumes[0]});
                                             },
                                             [&] {
                                                 std::vector<std::string> a = {"cat"};
                                                 a.insert(a.end(), written.volumes.begin(), written.volumes.end());
                                                 return Exec(a, out + "/cat.bin");
                                             }};
        std::vector<std::vector<double>> times(rows.size());
        for (int round = 0; round < rounds; ++round)
            for (size_t i = 0; i < rows.size(); ++i) {
                const size_t k = (i + size_t(round)) % rows.size(); // each goes first in turn
                if (k == 2 && !haveUnar)
                    continue;
                EmptyFolder(out);
                Result r = Measure(runs[k]);
                times[k].push_back(r.ok ? r.seconds : 0);
                if (rows[k].best.seconds == 0 || r.seconds < rows[k].best.seconds)
                    rows[k].best = r;
            }
        char stored[160];
        snprintf(stored, sizeof stored,
                 "%llu MiB stored, %zu volumes, on %s (best of %d rounds; ratio < 1 means the library is faster):",
                 (unsigned long long)mib, written.volumes.size(), FileSystemOf(work), rounds);
        Report(stored, rows, double(mib));
        PairedGoal(rows[3].name, times[0], times[3], 1.0);
        RemoveTree(arc);
        mkdir(arc.c_str(), 0755);
    }
    if (wanted("small"))
        SmallEntries(work, smallCount, rounds);
    if (wanted("compressed") || wanted("corpus")) {
        // The compressed sets of the corpus that both decoders handle.
        const char* sets[] = {"test_read_format_rar5_multiarchive.part01.rar",
                              "test_read_format_rar5_solid.rar",
                              "test_read_format_rar5_arm.rar",
                              "test_read_format_rar_binary_data.rar",
                              "test_read_format_rar_filter.rar",
                              "test_read_format_rar_compress_best.rar",
                              "test_read_format_rar5_multiarchive_solid.part01.rar"};
        std::vector<Row> crow = {{"libunrar (API, callback)", {}}, {"libarchive loop (floor)", {}}, {"unar", {}}};
        struct stat st;
        if (stat((corpus + "/MANIFEST.md").c_str(), &st) == 0) {
            const int reps = 20;
            crow[0].best = Best(rounds, [&] {
                return Measure([&] {
                    int rc = 0;
                    for (int k = 0; k < reps; ++k)
                        for (const char* s : sets) {
                            EmptyFolder(out);
                            rc |= ExtractApi(corpus + "/" + s, out);
                        }
                    return rc;
                });
            });
            crow[1].best = Best(rounds, [&] {
                return Measure([&] {
                    int rc = 0;
                    for (int k = 0; k < reps; ++k)
                        for (const char* s : sets) {
                            EmptyFolder(out);
                            rc |= ExtractLibarchive(VolumesOf(corpus + "/" + s), out);
                        }
                    return rc;
                });
            });
            if (haveUnar)
                crow[2].best = Best(rounds, [&] {
                    return Measure([&] {
                        int rc = 0;
                        for (int k = 0; k < reps; ++k)
                            for (const char* s : sets) {
                                EmptyFolder(out);
                                std::vector<std::string> a = {"unar", "-q", "-f", "-o", out, corpus + "/" + s};
                                rc |= Exec(a);
                            }
                        return rc;
                    });
                });
            Report("compressed corpus sets, 20 passes (unar includes its start-up per set):", crow, 0);
        }
    }
    if (wanted("compressed") || wanted("written")) {
        // Writer-made compressed RAR 5 sets: text-like and binary-like, solid and not. Goals: time
        // <= 0.8x and CPU <= 1.0x the libarchive loop, and <= 0.5x unar.
        const uint64_t cmib = compressedMib;
        for (bool text : {true, false})
            for (bool solid : {false, true}) {
                // With --keep each set stays in its own folder, for profiling by hand.
                const std::string setDir =
                    keep ? work + "/" + (text ? "text" : "binary") + (solid ? "-solid" : "") : arc;
                RemoveTree(setDir);
                mkdir(setDir.c_str(), 0755);
                // Made in a child, so that the memory the writer used is not counted in the peaks below.
                if (fork() == 0) {
                    std::vector<rarwriter::Item> citems;
                    const int files = 16;
                    for (int i = 0; i < files; ++i) {
                        rarwriter::Item it;
                        it.name = "part" + std::to_string(i) + (text ? ".txt" : ".bin");
                        it.data = text ? TextLike((cmib << 20) / files, uint64_t(i))
                                       : BinaryLike((cmib << 20) / files, uint64_t(i));
                        citems.push_back(std::move(it));
                    }
                    rarwriter::Options co;
                    co.method = 2;
                    co.solid = solid;
                    co.volumeSize = (cmib << 20) / 4;
                    rarwriter::Write(setDir + "/c.rar", citems, co);
                    _exit(0);
                }
                wait(nullptr);
                const std::vector<std::string> volumes = VolumesOf(setDir + "/c.part1.rar");
                Exec({"sync"});
                std::vector<Row> wr = {{"libunrar (API, callback)", {}}, {"libarchive loop (floor)", {}}, {"unar", {}}};
                const std::function<int()> runs[] = {[&] { return ExtractApi(volumes[0], out); },
                                                     [&] { return ExtractLibarchive(volumes, out); },
                                                     [&] {
                                                         return Exec({"unar", "-q", "-f", "-o", out, volumes[0]});
                                                     }};
                // Rounds take turns, so that a busy moment of the machine falls on all three alike.
                for (int round = 0; round < rounds; ++round)
                    for (size_t k = 0; k < wr.size(); ++k) {
                        if (k == 2 && !haveUnar)
                            continue;
                        EmptyFolder(out);
                        wr[k].Take(Measure(runs[k]));
                    }
                char title[160];
                snprintf(title, sizeof title,
                         "%llu MiB %s-like, %s, RAR 5 m2 in %zu volumes (best of %d):", (unsigned long long)cmib,
                         text ? "text" : "binary", solid ? "solid" : "not solid", volumes.size(), rounds);
                Report(title, wr, double(cmib), {{1, false, 0.8}, {1, true, 1.0}, {2, false, 0.5}});
                // Memory is the window plus fixed buffers, whatever the size of the set.
                const unsigned long long dictMib = rarwriter::Options{}.dictionary >> 20;
                const double peak = wr[0].best.maxRssKiB / 1024.0;
                printf("  goal: peak memory <= the %llu MiB dictionary + 16 MiB: %.1f MiB, %s\n", dictMib, peak,
                       Verdict(peak, double(dictMib) + 16));
            }
    }
    if (wanted("rar5"))
        CorpusSets("The corpora's largest compressed RAR 5 sets", corpus + "/..",
                   {{"rar/test_read_format_rar5_multiarchive.part01.rar", 40, true},
                    {"rar/test_read_format_rar5_arm.rar", 40, true},
                    {"rar/test_read_format_rar5_multiarchive_solid.part01.rar", 100, true},
                    {"rar-more/Rar.multi.solid.part01.rar", 100, true},
                    {"rar/test_read_format_rar5_win32.rar", 500, true},
                    {"rar-more/rar5-blake.rar", 1000, true}},
                   out, setRounds, haveUnar);
    if (wanted("rar29"))
        CorpusSets("The corpora's largest compressed RAR 2.9 sets (LZ, filters, PPMd)", corpus + "/..",
                   {{"rar/test_read_format_rar_ppmd_lzss_conversion.rar", 1, false},
                    {"rar/test_read_format_rar_multivolume.part0001.rar", 1, false},
                    {"rar/test_read_format_rar_multi_lzss_blocks.rar", 4, false},
                    {"rar/test_read_format_rar_binary_data.rar", 40, true},
                    {"rar/test_read_format_rar_filter.rar", 100, true},
                    {"rar/test_read_format_rar_compress_best.rar", 100, true}},
                   out, setRounds, haveUnar);
    RemoveTree(out);
    if (keep)
        printf("\nsets kept in %s\n", work.c_str());
    else
        RemoveTree(work);
    return 0;
}
