#include "libs/unrar/SpareFiles.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "libs/unrar/Cores.h"
#include "libs/unrar/FileWrite.h"

namespace unrar {

namespace {
// Files kept ready: few at first in a folder, more as they are taken, so that the entries' end
// leaves few unused. The maker is woken only when half are gone, to make several at once.
constexpr size_t kFirstReady = 2, kMostReady = 8;
// Takes in a row a folder needs before it is served: an archive of a few entries would otherwise pay
// for a thread and for files it never uses, and every discarded file slows the next file's creation.
constexpr unsigned kServeAfter = 16;
// Prepared files kept: the next entry's, and one more for a caller that skipped an entry.
constexpr size_t kMostPrepared = 2;
// While small entries keep coming, one arrives every few tens of microseconds: the maker waits
// that long awake, and the writer as long for its file, since a sleeping thread is slow to wake.
constexpr auto kStayAwake = std::chrono::microseconds(200);

inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

template <class Ready>
bool SpinFor(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + kStayAwake;
    for (unsigned i = 1;; ++i) {
        if (ready())
            return true;
        Relax();
        if (i % 64 == 0 && std::chrono::steady_clock::now() > until)
            return false;
    }
}
} // namespace

SpareFiles::~SpareFiles()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    posted_.fetch_add(1, std::memory_order_release);
    wanted_.notify_one();
    if (maker_.joinable())
        maker_.join();
    for (int fd : ready_)
        ::close(fd);
    for (const auto& job : jobs_)
        if (job->fd >= 0)
            ::close(job->fd);
    for (int fd : discard_)
        ::close(fd);
    if (dir_ >= 0)
        ::close(dir_);
}

int SpareFiles::Take(int dir, dev_t dev, ino_t ino, mode_t mode)
{
    // With one core the maker could only take turns with the writer, and waiting awake would
    // take the writer's turns.
    if (OnlineCores() < 2)
        return -1;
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
        posted_.fetch_add(1, std::memory_order_release);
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
        posted_.fetch_add(1, std::memory_order_release);
        wanted_.notify_one();
    }
    return fd;
}

bool SpareFiles::Job::Matches(mode_t m, const struct timespec* t, const unsigned char* d, size_t len) const
{
    return mode == m && setTime == (t != nullptr) &&
           (!t || (t->tv_sec == mtime.tv_sec && t->tv_nsec == mtime.tv_nsec)) && data.size() == len &&
           (len == 0 || memcmp(data.data(), d, len) == 0);
}

void SpareFiles::Prepare(dev_t dev, ino_t ino, mode_t mode, const struct timespec* mtime, const unsigned char* data,
                         size_t len)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        if (dir_ < 0 || failed_ || stop_ || !maker_.joinable() || dev != dev_ || ino != ino_ || mode != mode_)
            return;
        auto job = std::make_shared<Job>();
        job->mode = mode;
        job->setTime = mtime != nullptr;
        if (mtime)
            job->mtime = *mtime;
        job->data.assign(data, data + len);
        job->generation = generation_;
        while (jobs_.size() >= kMostPrepared) {
            Drop(jobs_.front());
            jobs_.pop_front();
        }
        jobs_.push_back(std::move(job));
    }
    posted_.fetch_add(1, std::memory_order_release);
    wanted_.notify_one();
}

// With m_ held: a job nobody will take. Its file is closed by the maker, now or once made.
void SpareFiles::Drop(const std::shared_ptr<Job>& job)
{
    job->wanted = false;
    if (job->fd >= 0)
        discard_.push_back(job->fd);
    job->fd = -1;
}

int SpareFiles::TakePrepared(mode_t mode, const struct timespec* mtime, const unsigned char* data, size_t len)
{
    std::unique_lock<std::mutex> lock(m_);
    for (size_t i = 0; i < jobs_.size(); ++i) {
        if (!jobs_[i]->Matches(mode, mtime, data, len))
            continue;
        for (size_t k = 0; k < i; ++k)
            Drop(jobs_[k]);
        jobs_.erase(jobs_.begin(), jobs_.begin() + long(i));
        const std::shared_ptr<Job> job = jobs_.front();
        if (!job->started) {
            // The maker is behind (making files costs more on some file systems than naming
            // them): the file is made here rather than waited for.
            const int dir = Begin(*job);
            jobs_.pop_front();
            lock.unlock();
            return Run(*job, dir);
        }
        if (!job->done) {
            lock.unlock();
            SpinFor([&] { return job->done.load(std::memory_order_acquire); });
            lock.lock();
            prepared_.wait(lock, [&] { return job->done.load(); });
        }
        jobs_.pop_front();
        const int fd = job->fd;
        job->fd = -1;
        return fd;
    }
    return -1;
}

// With m_ held: marks `job` begun, and gives the folder to make its file in, or -1 when the
// folder it was asked for is no longer served.
int SpareFiles::Begin(Job& job)
{
    job.started = true;
    return job.generation == generation_ && !failed_ ? dir_ : -1;
}

// The file of a job in folder `dir`, complete, or -1 (also for no folder).
int SpareFiles::Run(const Job& job, int dir)
{
    const int fd = dir < 0 ? -1 : ::openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, job.mode);
    if (fd < 0)
        return -1;
    const struct timespec times[2] = {{0, UTIME_NOW}, job.mtime};
    if (WriteAll(fd, job.data.data(), job.data.size()) != 0 || (job.setTime && futimens(fd, times) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SpareFiles::Make()
{
    std::unique_lock<std::mutex> lock(m_);
    const auto nextJob = [&]() -> std::shared_ptr<Job> {
        for (const auto& job : jobs_)
            if (!job->started)
                return job;
        return nullptr;
    };
    for (;;) {
        std::shared_ptr<Job> job;
        const unsigned seen = posted_.load(std::memory_order_acquire);
        if (!stop_ && !nextJob() && discard_.empty() && !(fill_ && !failed_)) {
            lock.unlock();
            SpinFor([&] { return posted_.load(std::memory_order_acquire) != seen; });
            lock.lock();
        }
        wanted_.wait(lock, [&] {
            job = nextJob();
            return stop_ || job || !discard_.empty() || (fill_ && !failed_);
        });
        if (stop_)
            return;
        // The entry after the one being named waits for its file first.
        if (job) {
            const int dir = Begin(*job);
            lock.unlock();
            const int fd = Run(*job, dir);
            lock.lock();
            job->fd = fd;
            job->done.store(true, std::memory_order_release);
            if (!job->wanted)
                Drop(job);
            prepared_.notify_all();
            continue;
        }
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
            if (nextJob())
                break; // a prepared file is wanted sooner
        }
        if (ready_.size() >= want_ || failed_)
            fill_ = false;
    }
}

} // namespace unrar
