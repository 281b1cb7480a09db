#pragma once
// Unnamed files made ahead, on a thread of their own, in the folder the entries are being written
// to: making a file is a good part of what a small entry costs, and this way it is done on another
// core while the entry before it is written. A spare file has no name; it vanishes unless it is
// taken and linked. A prepared one also holds its data and time: the next small entry's file,
// written while the one before it is named.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <time.h>
#include <vector>

namespace unrar {

class SpareFiles {
public:
    ~SpareFiles();
    // An unnamed file open for writing in folder `dir` (identified by `dev` and `ino`, as its
    // walk has just checked) made with `mode`, or -1 when none is ready; the caller then makes
    // its own. Each call asks for the next files to be made in that folder with that mode.
    int Take(int dir, dev_t dev, ino_t ino, mode_t mode);

    // Asks for an unnamed file in folder `dev`/`ino` with `mode`, holding `data` and given `mtime`
    // (null: left as made), when files are being made ahead there with that mode; nothing otherwise.
    // Only the two latest asked for are kept.
    void Prepare(dev_t dev, ino_t ino, mode_t mode, const struct timespec* mtime, const unsigned char* data,
                 size_t len);
    // A prepared file with exactly that mode, time and data, complete (waited for when it is
    // still being written), or -1 when there is none or its making failed: the caller then makes
    // its own, and finds out why. Files prepared before it are dropped.
    int TakePrepared(mode_t mode, const struct timespec* mtime, const unsigned char* data, size_t len);

private:
    struct Job {
        mode_t mode = 0;
        bool setTime = false;
        struct timespec mtime = {};
        std::vector<unsigned char> data;
        unsigned generation = 0;
        bool started = false, wanted = true;
        std::atomic<bool> done{false};
        int fd = -1;
        bool Matches(mode_t m, const struct timespec* t, const unsigned char* d, size_t len) const;
    };
    void Make();
    int Begin(Job& job);
    static int Run(const Job& job, int dir);
    void Drop(const std::shared_ptr<Job>& job);

    std::mutex m_;
    std::condition_variable wanted_;
    std::thread maker_;
    bool stop_ = false;
    // The folder being served: the maker's own handle to it, the mode, and the files ready there.
    // A folder is served once enough takes in a row ask for it.
    int dir_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    mode_t mode_ = 0;
    dev_t nextDev_ = 0;
    ino_t nextIno_ = 0;
    mode_t nextMode_ = 0;
    unsigned streak_ = 0;     // takes in a row that asked for the next folder
    bool fill_ = false;       // the maker is asked to top up the ready files
    bool failed_ = false;     // the folder being served cannot have unnamed files
    size_t want_ = 0;         // files to keep ready in the folder served
    unsigned generation_ = 0; // changes with the folder served: files made for an earlier one are dropped
    std::deque<int> ready_;
    std::deque<std::shared_ptr<Job>> jobs_; // oldest first
    std::condition_variable prepared_;      // a job is done
    std::atomic<unsigned> posted_{0};       // counts work asked for: the maker watches it before sleeping
    std::deque<int> discard_;               // files and folder handles no longer wanted, closed by the maker
};

} // namespace unrar
