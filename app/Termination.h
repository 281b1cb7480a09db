#pragma once
// The end that the desktop or a terminal asks for (SIGTERM, SIGINT, SIGHUP). With no
// work under way the program ends at once: the music library is closed and the exit
// status is the conventional 128 + the signal's number. Work that must not be cut off
// in the middle of a file holds a TTerminationHold, stops at its next step when
// TerminationRequested(), and the program ends as soon as the last hold is let go.

// Starts listening; call once the application object exists.
void ListenForTermination();

// True once a termination signal has arrived.
bool TerminationRequested();

class TTerminationHold {
public:
    TTerminationHold();
    ~TTerminationHold();
    TTerminationHold(const TTerminationHold&) = delete;
    TTerminationHold& operator=(const TTerminationHold&) = delete;
};
