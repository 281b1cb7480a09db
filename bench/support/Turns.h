#pragma once
// Two contenders timed in the same run, for a ratio that a busy machine disturbs least.

#include <functional>

namespace bench {

// The fastest of `runs` runs of each, the two taking turns (and turns at going first): the machine
// may be busy with other work, and busy spells of some seconds then slow both alike rather than
// all the runs of one. Seconds, in `oursBest` and `peerBest`.
void BestOfTurns(int runs, const std::function<void()>& ours, const std::function<void()>& peer, double& oursBest,
                 double& peerBest);

} // namespace bench
