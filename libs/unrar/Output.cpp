#include "libs/unrar/Output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libs/unrar/FileWrite.h"
#include "libs/unrar/unrar.h"

namespace unrar {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool IsDriveLetter(const std::string& s)
{
    return s.size() >= 2 && s[1] == ':' && isalpha(static_cast<unsigned char>(s[0]));
}

std::vector<std::string> SplitSlash(const std::string& s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos)
            j = s.size();
        out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

int Umask()
{
    static int mask = [] {
        int m = 022;
        if (FILE* f = fopen("/proc/self/status", "r")) {
            char line[256];
            while (fgets(line, sizeof line, f))
                if (strncmp(line, "Umask:", 6) == 0)
                    m = int(strtol(line + 6, nullptr, 8));
            fclose(f);
        }
        return m;
    }();
    return mask;
}

std::string TempName(const std::string& name)
{
    static std::atomic<unsigned> counter{0};
    static const unsigned pid = unsigned(getpid());
    unsigned n = counter.fetch_add(1) * 2654435761u ^ pid ^ unsigned(uintptr_t(&name));
    char suffix[32];
    snprintf(suffix, sizeof suffix, ".%08x.tmp", n);
    return "." + name.substr(0, 200) + suffix;
}

// The mode a file is made with, when the umask leaves `mode` whole; -1 otherwise (the file is
// made 0600 and given its mode at the end).
int MadeWith(int mode) { return mode >= 0 && (mode & ~0777) == 0 && (mode & Umask()) == 0 ? mode : -1; }
mode_t MadeModeFor(int mode) { return mode_t(MadeWith(mode) >= 0 ? mode : 0600); }

struct timespec ToSpec(Times t, bool atime)
{
    struct timespec s = {};
    if (atime || !t.set) {
        s.tv_nsec = atime ? UTIME_NOW : UTIME_OMIT;
        return s;
    }
    s.tv_sec = time_t(t.sec);
    s.tv_nsec = long(t.nsec);
    return s;
}

} // namespace

bool SplitSafe(const std::string& name, std::vector<std::string>& parts)
{
    parts.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\' || IsDriveLetter(name))
        return false;
    std::string n = name;
    for (char& c : n)
        if (c == '\\')
            c = '/';
    for (std::string& p : SplitSlash(n)) {
        if (p.empty() || p == ".")
            continue;
        if (p == ".." || p.size() > 255)
            return false;
        parts.push_back(std::move(p));
    }
    return !parts.empty();
}

bool SafeLinkTarget(const std::vector<std::string>& parts, const std::string& target)
{
    if (target.empty() || target[0] == '/' || target[0] == '\\' || IsDriveLetter(target))
        return false;
    std::string t = target;
    for (char& c : t)
        if (c == '\\')
            c = '/';
    // Climbing is allowed only at the start, through the real folders above the link; after a
    // step down (which may pass through a link) it could end anywhere.
    long depth = long(parts.size()) - 1;
    bool down = false;
    for (const std::string& p : SplitSlash(t)) {
        if (p.empty() || p == ".")
            continue;
        if (p == "..") {
            if (down || --depth < 0)
                return false;
        } else {
            down = true;
        }
    }
    return true;
}

int ModeFor(bool unixMode, uint32_t attr, bool directory)
{
    if (unixMode)
        return int(attr & 0777);
    if (directory)
        return 0777 & ~Umask();
    return ((attr & 0x01) ? 0444 : 0666) & ~Umask();
}

Destination::~Destination()
{
    Forget(0);
    if (root_ >= 0)
        ::close(root_);
}

void Destination::Forget(size_t from)
{
    for (size_t i = from; i < walked_.size(); ++i)
        ::close(walked_[i].fd);
    walked_.resize(std::min(from, walked_.size()));
}

int Destination::Open(const char* path)
{
    path_ = path && *path ? path : ".";
    root_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0 && errno == ENOENT && mkdir(path_.c_str(), 0777) == 0)
        root_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (root_ < 0 || fstat(root_, &st) != 0)
        return ERAR_ECREATE;
    rootDev_ = st.st_dev;
    rootIno_ = st.st_ino;
    return 0;
}

bool Destination::Identity(int dir, dev_t& dev, ino_t& ino) const
{
    if (dir == root_) {
        dev = rootDev_;
        ino = rootIno_;
        return true;
    }
    for (const Walked& w : walked_)
        if (w.fd == dir) {
            dev = w.dev;
            ino = w.ino;
            return true;
        }
    return false;
}

int Destination::TakeSpare(int dir, mode_t mode)
{
    dev_t dev;
    ino_t ino;
    return Identity(dir, dev, ino) ? spares_.Take(dir, dev, ino, mode) : -1;
}

void Destination::Prepare(int dir, int mode, Times t, const unsigned char* data, size_t len)
{
    dev_t dev;
    ino_t ino;
    const mode_t made = MadeModeFor(mode);
    if (!Identity(dir, dev, ino))
        return;
    const struct timespec mtime = ToSpec(t, false);
    spares_.Prepare(dev, ino, made, t.set ? &mtime : nullptr, data, len);
}

int Destination::TakePrepared(mode_t made, Times t, const unsigned char* data, size_t len)
{
    const struct timespec mtime = ToSpec(t, false);
    return spares_.TakePrepared(made, t.set ? &mtime : nullptr, data, len);
}

int Destination::MakeUnnamed(int dir, mode_t mode)
{
    const int fd = TakeSpare(dir, mode);
    return fd >= 0 ? fd : ::openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
}

int Destination::OpenParent(const std::vector<std::string>& parts, bool create, int& fd)
{
    fd = -1;
    int cur = root_;
    bool madeCur = false; // cur was made just now by this walk: nothing is in it to open
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        if (i < walked_.size() && walked_[i].name == parts[i]) {
            struct stat st;
            if (fstatat(cur, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
                st.st_dev == walked_[i].dev && st.st_ino == walked_[i].ino) {
                cur = walked_[i].fd;
                continue;
            }
        }
        Forget(i); // replaced, or another path from here on
        int next = madeCur ? -1 : ::openat(cur, name, kDirFlags);
        bool made = false;
        if (next < 0 && (madeCur || errno == ENOENT) && create) {
            made = mkdirat(cur, name, 0777) == 0;
            if (made || errno == EEXIST)
                next = ::openat(cur, name, kDirFlags);
        }
        madeCur = made;
        if (next < 0)
            return ERAR_ECREATE; // missing, not a folder, or a link
        struct stat st;
        if (fstat(next, &st) != 0) {
            ::close(next);
            return ERAR_ECREATE;
        }
        walked_.push_back({parts[i], next, st.st_dev, st.st_ino});
        cur = next;
    }
    fd = cur;
    return 0;
}

int Destination::MakeDir(const std::vector<std::string>& parts)
{
    int fd;
    if (int r = OpenParent(parts, true, fd))
        return r;
    int r = 0;
    if (mkdirat(fd, parts.back().c_str(), 0777) != 0) {
        struct stat st;
        if (errno != EEXIST || fstatat(fd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            r = ERAR_ECREATE;
    }
    return r;
}

void Destination::DeferDir(const std::vector<std::string>& parts, int mode, Times t)
{
    dirs_.push_back({parts, mode, t});
}

void Destination::Finish()
{
    for (auto it = dirs_.rbegin(); it != dirs_.rend(); ++it) {
        int parent;
        if (OpenParent(it->parts, false, parent))
            continue;
        int fd = ::openat(parent, it->parts.back().c_str(), kDirFlags);
        if (fd < 0)
            continue;
        if (it->mode >= 0)
            fchmod(fd, mode_t(it->mode | 0700)); // keep the folder usable by its owner
        struct timespec ts[2] = {ToSpec(it->t, true), ToSpec(it->t, false)};
        if (it->t.set)
            futimens(fd, ts);
        ::close(fd);
    }
    dirs_.clear();
}

int Destination::MakeSymlink(const std::vector<std::string>& parts, const std::string& target)
{
    int fd;
    if (int r = OpenParent(parts, true, fd))
        return r;
    std::string temp = TempName(parts.back());
    int r = 0;
    if (symlinkat(target.c_str(), fd, temp.c_str()) != 0)
        r = ERAR_ECREATE;
    else if (renameat(fd, temp.c_str(), fd, parts.back().c_str()) != 0) {
        unlinkat(fd, temp.c_str(), 0);
        r = ERAR_ECREATE;
    }
    return r;
}

int Destination::MakeHardlink(const std::vector<std::string>& parts, const std::vector<std::string>& target, bool copy)
{
    int walkedTo;
    if (OpenParent(target, false, walkedTo))
        return ERAR_ECREATE;
    // The walk to the link's own folder may close this one.
    const int tdir = fcntl(walkedTo, F_DUPFD_CLOEXEC, 0);
    if (tdir < 0)
        return ERAR_ECREATE;
    int fd;
    if (int r = OpenParent(parts, true, fd)) {
        ::close(tdir);
        return r;
    }
    std::string temp = TempName(parts.back());
    int r = 0;
    struct stat st;
    if (fstatat(tdir, target.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
        r = ERAR_ECREATE;
    } else if (copy || linkat(tdir, target.back().c_str(), fd, temp.c_str(), 0) != 0) {
        int in = ::openat(tdir, target.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        int out = in < 0 ? -1
                         : ::openat(fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    st.st_mode & 0777);
        if (in < 0 || out < 0) {
            r = ERAR_ECREATE;
        } else {
            std::vector<char> buf(1 << 16);
            for (;;) {
                ssize_t n = ::read(in, buf.data(), buf.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    r = ERAR_EREAD;
                    break;
                }
                if (n == 0)
                    break;
                if ((r = WriteAll(out, buf.data(), size_t(n))))
                    break;
            }
            if (!r) {
                struct timespec ts[2] = {st.st_atim, st.st_mtim};
                futimens(out, ts);
            }
        }
        if (in >= 0)
            ::close(in);
        if (out >= 0 && ::close(out) != 0 && !r)
            r = ERAR_EWRITE;
    }
    if (!r && renameat(fd, temp.c_str(), fd, parts.back().c_str()) != 0)
        r = ERAR_ECREATE;
    if (r)
        unlinkat(fd, temp.c_str(), 0);
    ::close(tdir);
    return r;
}

FileWriter::~FileWriter() { Abort(); }

namespace {
// Files up to this size are held in memory until verified.
constexpr int64_t kHoldUpTo = 64 * 1024;
} // namespace

int FileWriter::Begin(Destination& dest, const std::vector<std::string>& parts, int mode, int64_t size)
{
    if (int r = dest.OpenParent(parts, true, dir_))
        return r;
    dest_ = &dest;
    name_ = parts.back();
    // A folder in the way is found when the file is named.
    madeWith_ = MadeWith(mode);
    if (size >= 0 && size <= kHoldUpTo) {
        held_ = true;
        hold_.reserve(size_t(size));
        return 0;
    }
    return Make();
}

int FileWriter::Make()
{
    held_ = false;
    const mode_t made = MadeMode();
    fd_ = dest_->MakeUnnamed(dir_, made);
    if (fd_ >= 0) {
        unnamed_ = true;
    } else {
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            temp_ = TempName(name_);
            fd_ = ::openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, made);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0) {
            temp_.clear();
            dir_ = -1;
            return ERAR_ECREATE;
        }
    }
    return WriteHeld();
}

int FileWriter::WriteHeld()
{
    if (hold_.empty())
        return 0;
    const int r = WriteAll(fd_, hold_.data(), hold_.size());
    std::vector<unsigned char>().swap(hold_);
    return r;
}

int FileWriter::Write(const void* data, size_t len)
{
    if (held_) {
        if (hold_.size() + len <= size_t(kHoldUpTo)) {
            const auto* p = static_cast<const unsigned char*>(data);
            hold_.insert(hold_.end(), p, p + len);
            return 0;
        }
        // More than the header said: the check will fail, but the file is made as any other.
        if (int r = Make())
            return r;
    }
    return WriteAll(fd_, data, len);
}

int FileWriter::Descriptor(int& fd)
{
    if (held_)
        if (int r = Make())
            return r;
    fd = fd_;
    return 0;
}

namespace {

// Gives the unnamed file `fd` the name `name` in `dir`; fails with EEXIST when the name is taken.
int LinkUnnamed(int fd, int dir, const char* name)
{
    // Without the right to link by descriptor, the same file is reached through /proc.
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor) {
        if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return -1;
        byDescriptor = false;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, path, dir, name, AT_SYMLINK_FOLLOW);
}

} // namespace

// An unnamed file takes its name directly when the name is free; otherwise (and on file systems
// without unnamed files) it gets a temporary name first, which the rename puts in place of what
// is there. A folder of that name stays and refuses the file.
int FileWriter::Name()
{
    if (unnamed_) {
        if (LinkUnnamed(fd_, dir_, name_.c_str()) == 0)
            return 0;
        if (errno != EEXIST)
            return ERAR_ECREATE;
        for (int attempt = 0; attempt < 16 && temp_.empty(); ++attempt) {
            temp_ = TempName(name_);
            if (LinkUnnamed(fd_, dir_, temp_.c_str()) != 0) {
                temp_.clear();
                if (errno != EEXIST)
                    return ERAR_ECREATE;
            }
        }
        if (temp_.empty())
            return ERAR_ECREATE;
    }
    if (renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0)
        return ERAR_ECREATE;
    temp_.clear();
    return 0;
}

// A held file is verified by now. It takes the file made ahead with its content when there is
// one, and is otherwise written as any other; either way it is named only once whole.
int FileWriter::CommitHeld(int mode, Times t)
{
    const mode_t made = MadeMode();
    // Made and written on another core while the entry before this one was named: only the name is left.
    const int prepared = dest_->TakePrepared(made, t, hold_.data(), hold_.size());
    if (prepared >= 0) {
        if (mode != madeWith_)
            fchmod(prepared, mode_t(mode));
        const bool named = LinkUnnamed(prepared, dir_, name_.c_str()) == 0;
        if (named || errno == EEXIST) {
            held_ = false;
            std::vector<unsigned char>().swap(hold_);
            if (named) {
                dir_ = -1;
                return ::close(prepared) == 0 ? 0 : ERAR_EWRITE;
            }
            fd_ = prepared;
            unnamed_ = true;
            return NameAndClose(); // through a temporary name, in place of what is there
        }
        // Made on another file system than this folder's, or the name cannot be made: the usual
        // way tells which.
        ::close(prepared);
    }
    // Otherwise written into an unnamed file (made ahead where entries keep coming to this
    // folder) and named once whole, as any other.
    if (int r = Make()) {
        Abort();
        return r;
    }
    return Commit(mode, t);
}

int FileWriter::Commit(int mode, Times t)
{
    if (held_)
        return CommitHeld(mode, t);
    if (mode != madeWith_)
        fchmod(fd_, mode_t(mode));
    struct timespec ts[2] = {ToSpec(t, true), ToSpec(t, false)};
    if (t.set)
        futimens(fd_, ts);
    // An unnamed file is named while it is open; a named one is closed first, so that a late
    // write error still keeps it from its name.
    if (!unnamed_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            Abort();
            return ERAR_EWRITE;
        }
    }
    return NameAndClose();
}

int FileWriter::NameAndClose()
{
    if (int r = Name()) {
        Abort();
        return r;
    }
    dir_ = -1;
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            return ERAR_EWRITE;
    }
    return 0;
}

void FileWriter::Abort()
{
    held_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (dir_ >= 0 && !temp_.empty())
        unlinkat(dir_, temp_.c_str(), 0);
    dir_ = -1;
    temp_.clear();
}

} // namespace unrar
