#include "libs/unrar/Checksum.h"

#include <algorithm>
#include <blake2.h>
#include <condition_variable>
#include <cstring>
#include <libdeflate.h>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/unrar/Bytes.h"
#include "libs/unrar/Cores.h"

namespace unrar {

uint32_t Crc32(uint32_t crc, const void* data, size_t len) { return libdeflate_crc32(crc, data, len); }

// BLAKE2sp is eight BLAKE2s leaves fed 64-byte blocks in turn, and a root over their digests.
// The library's own BLAKE2sp spreads the leaves over OpenMP threads that spin between calls, which
// costs several times the CPU. Here large updates share the leaves between this thread and a few
// helpers of our own that sleep between blocks; small entries never start them.
namespace {
constexpr int kLeaves = 8;
constexpr size_t kBlock = BLAKE2S_BLOCKBYTES;
constexpr size_t kStripe = kLeaves * kBlock;
constexpr int kDigest = 32;
constexpr size_t kParallelFrom = 256 * 1024; // smaller updates are not worth a hand-over
constexpr unsigned kMaxWorkers = 4;          // with this thread: eight leaves over four cores

void InitNode(blake2s_state& s, uint64_t offset, uint8_t depth, bool last)
{
    blake2s_param p;
    memset(&p, 0, sizeof p);
    p.digest_length = kDigest;
    p.fanout = kLeaves;
    p.depth = 2;
    for (int i = 0; i < 6; ++i)
        p.node_offset[i] = uint8_t(offset >> (8 * i));
    p.node_depth = depth;
    p.inner_length = kDigest;
    blake2s_init_param(&s, &p);
    s.last_node = last;
}
} // namespace

struct Blake2sp::State {
    blake2s_state leaf[kLeaves];
    blake2s_state root;
    uint8_t stripe[kStripe];
    size_t filled = 0;

    // Whole stripes of `p`, `len` a multiple of kStripe: leaf i takes block i of each stripe.
    void Leaves(int first, int step, const uint8_t* p, size_t len)
    {
        for (int i = first; i < kLeaves; i += step)
            for (size_t at = size_t(i) * kBlock; at < len; at += kStripe)
                blake2s_update(&leaf[i], p + at, kBlock);
    }

    void Stripes(const uint8_t* p, size_t len)
    {
        if (len < kParallelFrom || Helpers() == 0) {
            Leaves(0, 1, p, len);
            return;
        }
        const int share = int(helpers_.size()) + 1;
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = p;
            jobLen_ = len;
            pending_ = int(helpers_.size());
            ++generation_;
        }
        wake_.notify_all();
        Leaves(0, share, p, len);
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [&] { return pending_ == 0; });
    }

    ~State()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : helpers_)
            t.join();
    }

private:
    size_t Helpers()
    {
        if (!started_) {
            started_ = true;
            unsigned n = std::min(OnlineCores(), kMaxWorkers);
            try {
                for (unsigned k = 1; k < n; ++k)
                    helpers_.emplace_back([this, k, n] { Work(int(k), int(n)); });
            } catch (const std::system_error&) {
                // Without threads the leaves run here; the digest is the same.
            }
            if (helpers_.size() + 1 != n) {
                {
                    std::lock_guard<std::mutex> lock(m_);
                    stop_ = true;
                }
                wake_.notify_all();
                for (std::thread& t : helpers_)
                    t.join();
                helpers_.clear();
                stop_ = false;
            }
        }
        return helpers_.size();
    }

    void Work(int first, int step)
    {
        uint64_t seen = 0;
        for (;;) {
            const uint8_t* p;
            size_t len;
            {
                std::unique_lock<std::mutex> lock(m_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_)
                    return;
                seen = generation_;
                p = job_;
                len = jobLen_;
            }
            Leaves(first, step, p, len);
            std::lock_guard<std::mutex> lock(m_);
            if (--pending_ == 0)
                done_.notify_one();
        }
    }

    bool started_ = false;
    std::vector<std::thread> helpers_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    const uint8_t* job_ = nullptr;
    size_t jobLen_ = 0;
    int pending_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
};

Blake2sp::Blake2sp() : s_(std::make_unique<State>())
{
    for (int i = 0; i < kLeaves; ++i)
        InitNode(s_->leaf[i], uint64_t(i), 0, i == kLeaves - 1);
    InitNode(s_->root, 0, 1, true);
}

Blake2sp::~Blake2sp() = default;

void Blake2sp::Update(const void* data, size_t len)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    State& s = *s_;
    if (s.filled) {
        size_t take = std::min(len, kStripe - s.filled);
        memcpy(s.stripe + s.filled, p, take);
        s.filled += take;
        p += take;
        len -= take;
        if (s.filled < kStripe)
            return;
        s.Leaves(0, 1, s.stripe, kStripe);
        s.filled = 0;
    }
    const size_t whole = len - len % kStripe;
    s.Stripes(p, whole);
    memcpy(s.stripe, p + whole, len - whole);
    s.filled = len - whole;
}

void Blake2sp::Final(uint8_t out[32])
{
    State& s = *s_;
    uint8_t digest[kDigest];
    for (int i = 0; i < kLeaves; ++i) {
        size_t at = size_t(i) * kBlock;
        if (s.filled > at)
            blake2s_update(&s.leaf[i], s.stripe + at, std::min(s.filled - at, kBlock));
        blake2s_final(&s.leaf[i], digest, kDigest);
        blake2s_update(&s.root, digest, kDigest);
    }
    blake2s_final(&s.root, out, kDigest);
}

uint16_t Checksum14(uint16_t sum, const void* data, size_t len)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < len; ++i) {
        sum = uint16_t(sum + p[i]);
        sum = uint16_t((sum << 1) | (sum >> 15));
    }
    return sum;
}

} // namespace unrar
