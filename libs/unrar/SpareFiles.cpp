#include "libs/unrar/SpareFiles.h"

#include <algorithm>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace unrar {

namespace {
// Files kept ready: few at first in a folder, more as they are taken, so that the entries' end
// leaves few unused. The maker is woken only when half are gone, to make several at once.
constexpr size_t kFirstReady = 2, kMostReady = 8;
// Takes in a row a folder needs before it is served: an archive of a few entries would otherwise pay
// for a thread and for files it never uses, and every discarded file slows the next file's creation.
constexpr unsigned kServeAfter = 16;
} // namespace

SpareFiles::~SpareFiles()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    wanted_.notify_one();
    if (maker_.joinable())
        maker_.join();
    for (int fd : ready_)
        ::close(fd);
    for (int fd : discard_)
        ::close(fd);
    if (dir_ >= 0)
        ::close(dir_);
}

int SpareFiles::Take(int dir, dev_t dev, ino_t ino, mode_t mode)
{
    std::unique_lock<std::mutex> lock(m_);
    if (dir_ < 0 || dev != dev_ || ino != ino_ || mode != mode_) {
        if (dev == nextDev_ && ino == nextIno_ && mode == nextMode_) {
            ++streak_;
        } else {
            nextDev_ = dev;
            nextIno_ = ino;
            nextMode_ = mode;
            streak_ = 1;
        }
        if (streak_ < kServeAfter)
            return -1;
        // The entries have moved to this folder: serve it from now on.
        const int own = fcntl(dir, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            return -1;
        for (int fd : ready_)
            discard_.push_back(fd);
        ready_.clear();
        if (dir_ >= 0)
            discard_.push_back(dir_);
        dir_ = own;
        dev_ = dev;
        ino_ = ino;
        mode_ = mode;
        failed_ = false;
        want_ = kFirstReady;
        ++generation_;
        fill_ = true;
        if (!maker_.joinable()) {
            try {
                maker_ = std::thread([this] { Make(); });
            } catch (const std::system_error&) {
                failed_ = true; // no thread to be had: the writer makes its own files
            }
        }
        lock.unlock();
        wanted_.notify_one();
        return -1;
    }
    if (failed_)
        return -1;
    int fd = -1;
    if (!ready_.empty()) {
        fd = ready_.front();
        ready_.pop_front();
        want_ = std::min(want_ + 1, kMostReady);
    }
    if (ready_.size() <= want_ / 2 && !fill_) {
        fill_ = true;
        lock.unlock();
        wanted_.notify_one();
    }
    return fd;
}

void SpareFiles::Make()
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        wanted_.wait(lock, [&] { return stop_ || !discard_.empty() || (fill_ && !failed_); });
        if (stop_)
            return;
        while (!discard_.empty()) {
            const int fd = discard_.front();
            discard_.pop_front();
            lock.unlock();
            ::close(fd);
            lock.lock();
        }
        while (fill_ && !failed_ && !stop_ && ready_.size() < want_) {
            const int dir = dir_;
            const mode_t mode = mode_;
            const unsigned generation = generation_;
            lock.unlock();
            const int fd = ::openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
            lock.lock();
            if (generation != generation_) {
                if (fd >= 0)
                    discard_.push_back(fd); // made for a folder no longer served
                break;
            }
            if (fd < 0)
                failed_ = true; // the taker makes its own, and finds out why
            else
                ready_.push_back(fd);
        }
        if (ready_.size() >= want_ || failed_)
            fill_ = false;
    }
}

} // namespace unrar
