#include "core/platform/sleepwatch.h"

// Windows says it with a window message; the scheduler's next look at the clock notices.
SleepWatch::SleepWatch(QObject* parent)
    : QObject(parent)
{
}

void SleepWatch::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        Q_EMIT wokeUp();
}
