#include "libs/unrar/Cores.h"

#include <thread>

namespace unrar {

unsigned OnlineCores()
{
    static const unsigned cores = std::thread::hardware_concurrency();
    return cores;
}

} // namespace unrar
