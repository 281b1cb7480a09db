#include "libs/unrar/UnpackChain.h"

#include <mutex>

#include "libs/unrar/unrar.h"

namespace unrar {

namespace {

// The decoder of the archive closed last, kept for the next one: a program that opens small
// archives one after another would otherwise allocate its window and buffers, fault them in and
// give them back to the system for each. Only one, and only with a modest dictionary, is kept.
constexpr uint64_t kKeepUpTo = 4 << 20;

struct Parked {
    std::mutex m;
    std::unique_ptr<Unpacker> u;
    Algorithm algo = Algorithm::V29;
    uint64_t dict = 0;
};

Parked& Idle()
{
    static Parked parked;
    return parked;
}

} // namespace

UnpackChain::~UnpackChain()
{
    if (!u_ || make_ != &MakeUnpacker || dict_ > kKeepUpTo || !u_->Release())
        return;
    Parked& p = Idle();
    std::unique_ptr<Unpacker> old;
    {
        std::lock_guard<std::mutex> lk(p.m);
        old = std::move(p.u);
        p.u = std::move(u_);
        p.algo = algo_;
        p.dict = dict_;
    }
}

int UnpackChain::Start(const Plan& plan, bool solid, Source* src, uint64_t unpSize, Unpacker*& out)
{
    out = nullptr;
    // The first entry of an archive has nothing to go on from, whatever its flag says.
    const bool goOn = solid && used_;
    if (goOn) {
        if (!valid_ || !u_)
            return ERAR_BAD_DATA;
        if (plan.algo != algo_ || plan.dictSize > dict_)
            return ERAR_BAD_DATA;
    } else if (!u_ || plan.algo != algo_ || plan.dictSize > dict_) {
        // Let the old window go before the new one is taken, so that memory stays one window.
        u_.reset();
        if (make_ == &MakeUnpacker) {
            // Taken whether it fits or not: one that does not is let go before a new one is made.
            // Only the same dictionary fits, so that it bounds distances as a new decoder would.
            Parked& p = Idle();
            std::unique_lock<std::mutex> lk(p.m);
            std::unique_ptr<Unpacker> kept = std::move(p.u);
            const bool fits = kept && p.algo == plan.algo && p.dict == plan.dictSize;
            lk.unlock();
            if (fits)
                u_ = std::move(kept);
        }
        int error = 0;
        if (!u_)
            u_ = make_(plan.algo, plan.dictSize, error);
        if (!u_) {
            used_ = true;
            valid_ = false;
            return error ? error : ERAR_UNKNOWN_FORMAT;
        }
        algo_ = plan.algo;
        dict_ = plan.dictSize;
    }
    used_ = true;
    valid_ = false;
    if (int r = u_->Begin(src, unpSize, goOn))
        return r;
    out = u_.get();
    return 0;
}

} // namespace unrar
