#pragma once
// A timer that ticks through whichever message loop runs, modal loops and
// ProcessMessages included. Switching it on, or changing the interval while it
// is on, starts a fresh interval.
#include "platform/ui/Control.h"
#include "platform/ui/UiObject.h"

#include <QObject>
#include <QTimer>

namespace platform {

class TTimer : public QObject, public TUiObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* owner);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    // Milliseconds; 0 keeps the timer from ticking.
    int Interval() const { return FInterval; }
    void SetInterval(int ms);

    TNotifyEvent OnTimer;

private:
    void Update();

    QTimer FTimer;
    bool FEnabled = true;
    int FInterval = 1000;
};

} // namespace platform
