#pragma once
// Runs the RAR 5 symbol decoder on a thread of its own, a few batches ahead of the window, so that
// a large entry's bit-level work and its copying into the window use two cores. Packed bytes are
// still read on the caller's thread, since reading may cross into the next volume and call back
// into the program; they reach the decoder in chunks through a queue.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/unrar/unpack/Unpacker.h"
#include "libs/unrar/unpack/rar50/SymbolDecoder50.h"
#include "libs/unrar/unpack/rar50/Tokens50.h"

namespace unrar::rar50 {

class Worker {
public:
    explicit Worker(SymbolDecoder& dec);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // The source to Begin the decoder with before Start.
    Source* Feed() { return &feed_; }
    // Starts decoding batches of `budget` bytes; packed bytes come from `src`.
    void Start(Source* src, uint64_t budget);
    // The next batch in order, reading packed bytes meanwhile. The last one handed out is marked
    // last or carries an error; after it the thread has ended.
    TokenBatch* Take();
    // Gives back a batch taken before.
    void Give(TokenBatch* batch);
    // Ends the thread, wherever it is, and forgets every queued batch and chunk.
    void Stop();

private:
    class FeedSource : public Source {
    public:
        explicit FeedSource(Worker& w) : w_(w) {}
        int Read(void* buf, size_t len, size_t& got) override { return w_.ReadFeed(buf, len, got); }

    private:
        Worker& w_;
    };

    void Run(uint64_t budget);
    int ReadFeed(void* buf, size_t len, size_t& got);

    static constexpr int kBatches = 4;
    static constexpr size_t kChunk = 256 * 1024;
    static constexpr size_t kChunks = 4;

    SymbolDecoder& dec_;
    FeedSource feed_;
    Source* src_ = nullptr;
    std::thread thread_;

    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    TokenBatch batches_[kBatches];
    std::deque<TokenBatch*> free_, filled_;
    std::deque<std::vector<uint8_t>> chunks_;
    std::vector<std::vector<uint8_t>> spare_;
    size_t chunkAt_ = 0; // bytes of chunks_.front() already taken
    bool inputEnd_ = false;
    int inputError_ = 0;
};

} // namespace unrar::rar50
