#include "libs/unrar/Cores.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace unrar {

unsigned OnlineCores()
{
    // The process's own CPU set, which a container or `taskset` may make smaller than the machine's.
    static const unsigned cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return unsigned(CPU_COUNT(&set));
        return std::max(1u, std::thread::hardware_concurrency());
    }();
    return cores;
}

} // namespace unrar
