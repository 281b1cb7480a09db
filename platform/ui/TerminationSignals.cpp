#include "platform/ui/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int SignalPipe[2] = {-1, -1};
pid_t Owner = 0;
TTerminationSignalEvent OnTerminationSignal;

// Only async-signal-safe calls: the number goes down the pipe, the loop does the rest.
void NoteSignal(int signo)
{
    if (getpid() != Owner) {
        // A child between fork and exec: it ends as it would have without us.
        signal(signo, SIG_DFL);
        raise(signo);
        return;
    }
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signo);
    (void)!write(SignalPipe[1], &number, 1);
    errno = saved;
}

} // namespace

void WatchTerminationSignals(TTerminationSignalEvent onSignal)
{
    OnTerminationSignal = std::move(onSignal);
    if (SignalPipe[0] >= 0)
        return;
    if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // without the pipe the signals keep their default: the program ends at once
    Owner = getpid();
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char number = 0;
        int first = 0;
        while (read(SignalPipe[0], &number, 1) == 1)
            if (!first)
                first = number;
        if (first && OnTerminationSignal)
            OnTerminationSignal(first);
    });
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : kSignals) {
        // A signal ignored by whoever started us (nohup, a shell's background job) stays ignored.
        struct sigaction current {};
        if (sigaction(signo, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaction(signo, &action, nullptr);
    }
}

} // namespace platform
