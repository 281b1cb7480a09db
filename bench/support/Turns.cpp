#include "bench/support/Turns.h"

#include <algorithm>
#include <chrono>

namespace bench {

namespace {

double Seconds(const std::function<void()>& fn)
{
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

void BestOfTurns(int runs, const std::function<void()>& ours, const std::function<void()>& peer, double& oursBest,
                 double& peerBest)
{
    oursBest = peerBest = 1e30;
    for (int run = 0; run < runs; ++run) {
        if (run % 2) {
            peerBest = std::min(peerBest, Seconds(peer));
            oursBest = std::min(oursBest, Seconds(ours));
        } else {
            oursBest = std::min(oursBest, Seconds(ours));
            peerBest = std::min(peerBest, Seconds(peer));
        }
    }
}

} // namespace bench
