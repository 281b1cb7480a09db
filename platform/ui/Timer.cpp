#include "platform/ui/Timer.h"

namespace platform {

TTimer::TTimer(QObject* owner) : QObject(owner), TUiObject(this)
{
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (OnTimer)
            OnTimer(this);
    });
    Update();
}

void TTimer::SetEnabled(bool v)
{
    if (v != FEnabled) {
        FEnabled = v;
        Update();
    }
}

void TTimer::SetInterval(int ms)
{
    if (ms != FInterval) {
        FInterval = ms;
        Update();
    }
}

void TTimer::Update()
{
    if (FEnabled && FInterval > 0)
        FTimer.start(FInterval);
    else
        FTimer.stop();
}

} // namespace platform
