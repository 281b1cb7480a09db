#pragma once
// The signals with which the desktop, a terminal or a service manager asks a program
// to end (SIGTERM, SIGINT, SIGHUP), delivered as an ordinary event of the loop that
// runs, modal ones included, so that the program can end the way it chooses.
#include <functional>

namespace platform {

using TTerminationSignalEvent = std::function<void(int signalNumber)>;

// From now on each of those signals calls onSignal from the event loop, with its number.
// Call once, after the application object exists.
void WatchTerminationSignals(TTerminationSignalEvent onSignal);

} // namespace platform
