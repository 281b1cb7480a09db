#include "libs/unrar/unpack/rar50/Worker50.h"

#include <cstring>

#include "libs/unrar/unrar.h"

namespace unrar::rar50 {

Worker::Worker(SymbolDecoder& dec) : dec_(dec), feed_(*this)
{
    for (TokenBatch& b : batches_)
        free_.push_back(&b);
}

Worker::~Worker() { Stop(); }

void Worker::Start(Source* src, uint64_t budget)
{
    Stop();
    src_ = src;
    stop_ = false;
    thread_ = std::thread([this, budget] { Run(budget); });
}

void Worker::Stop()
{
    {
        std::lock_guard<std::mutex> lk(m_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
    free_.clear();
    filled_.clear();
    for (TokenBatch& b : batches_)
        free_.push_back(&b);
    while (!chunks_.empty()) {
        spare_.push_back(std::move(chunks_.front()));
        chunks_.pop_front();
    }
    chunkAt_ = 0;
    inputEnd_ = false;
    inputError_ = 0;
}

void Worker::Run(uint64_t budget)
{
    for (;;) {
        TokenBatch* b;
        {
            std::unique_lock<std::mutex> lk(m_);
            cv_.wait(lk, [this] { return stop_ || !free_.empty(); });
            if (stop_)
                return;
            b = free_.front();
            free_.pop_front();
        }
        b->Clear();
        dec_.Decode(*b, budget);
        bool final = b->last || b->error;
        {
            std::lock_guard<std::mutex> lk(m_);
            filled_.push_back(b);
        }
        cv_.notify_all();
        if (final)
            return;
    }
}

int Worker::ReadFeed(void* buf, size_t len, size_t& got)
{
    got = 0;
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [this] { return stop_ || !chunks_.empty() || inputEnd_; });
    if (stop_)
        return ERAR_ABORTED;
    if (chunks_.empty())
        return inputError_;
    std::vector<uint8_t>& c = chunks_.front();
    got = std::min(len, c.size() - chunkAt_);
    memcpy(buf, c.data() + chunkAt_, got);
    chunkAt_ += got;
    if (chunkAt_ == c.size()) {
        spare_.push_back(std::move(c));
        chunks_.pop_front();
        chunkAt_ = 0;
        lk.unlock();
        cv_.notify_all(); // room for the reader to fetch more
    }
    return 0;
}

TokenBatch* Worker::Take()
{
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        if (!filled_.empty()) {
            TokenBatch* b = filled_.front();
            filled_.pop_front();
            return b;
        }
        if (!inputEnd_ && chunks_.size() < kChunks) {
            std::vector<uint8_t> chunk;
            if (!spare_.empty()) {
                chunk = std::move(spare_.back());
                spare_.pop_back();
            }
            lk.unlock();
            chunk.resize(kChunk);
            size_t got = 0;
            int r = src_->Read(chunk.data(), chunk.size(), got);
            chunk.resize(got);
            lk.lock();
            if (r) {
                inputError_ = r;
                inputEnd_ = true;
            } else if (got == 0) {
                inputEnd_ = true;
            } else {
                chunks_.push_back(std::move(chunk));
            }
            lk.unlock();
            cv_.notify_all();
            lk.lock();
            continue;
        }
        cv_.wait(lk);
    }
}

void Worker::Give(TokenBatch* batch)
{
    {
        std::lock_guard<std::mutex> lk(m_);
        free_.push_back(batch);
    }
    cv_.notify_all();
}

} // namespace unrar::rar50
