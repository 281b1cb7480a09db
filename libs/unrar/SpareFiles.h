#pragma once
// Unnamed files made ahead, on a thread of their own, in the folder the entries are being written
// to: making a file is a good part of what a small entry costs, and this way it is done on another
// core while the entry before it is written. A spare file has no name and no data; it vanishes
// unless it is taken and linked.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace unrar {

class SpareFiles {
public:
    ~SpareFiles();
    // An unnamed file open for writing in folder `dir` (identified by `dev` and `ino`, as its
    // walk has just checked) made with `mode`, or -1 when none is ready; the caller then makes
    // its own. Each call asks for the next files to be made in that folder with that mode.
    int Take(int dir, dev_t dev, ino_t ino, mode_t mode);

private:
    void Make();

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
    unsigned streak_ = 0; // takes in a row that asked for the next folder
    bool fill_ = false;       // the maker is asked to top up the ready files
    bool failed_ = false;     // the folder being served cannot have unnamed files
    size_t want_ = 0;         // files to keep ready in the folder served
    unsigned generation_ = 0; // changes with the folder served: files made for an earlier one are dropped
    std::deque<int> ready_;
    std::deque<int> discard_; // files and folder handles no longer wanted, closed by the maker
};

} // namespace unrar
