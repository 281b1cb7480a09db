#include "app/Termination.h"

#include "libs/qvz/midasdll.h"
#include "platform/ui/TerminationSignals.h"

#include <cstdio>
#include <cstdlib>

namespace {

int PendingSignal = 0;
int Holds = 0;

[[noreturn]] void EndByTermination()
{
    MIDASclose(); // also stops whatever is playing
    std::fflush(nullptr);
    std::_Exit(128 + PendingSignal);
}

} // namespace

void ListenForTermination()
{
    platform::WatchTerminationSignals([](int signalNumber) {
        if (!PendingSignal)
            PendingSignal = signalNumber;
        if (Holds == 0)
            EndByTermination();
    });
}

bool TerminationRequested() { return PendingSignal != 0; }

TTerminationHold::TTerminationHold() { ++Holds; }

TTerminationHold::~TTerminationHold()
{
    if (--Holds == 0 && PendingSignal)
        EndByTermination();
}
