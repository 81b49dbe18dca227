#include "core/base/clock.h"

namespace {
std::function<QDateTime()>& source()
{
    static std::function<QDateTime()> s;
    return s;
}

std::function<void(int)>& waitHook()
{
    static std::function<void(int)> w;
    return w;
}
}

QDateTime AppClock::now()
{
    return source() ? source()() : QDateTime::currentDateTime();
}

QDate AppClock::today()
{
    return now().date();
}

void AppClock::setNowForTesting(std::function<QDateTime()> s)
{
    source() = std::move(s);
}

int AppClock::spend(int ms)
{
    if (ms <= 0)
        return 0;
    if (waitHook()) {
        waitHook()(ms);
        return 0;
    }
    return ms;
}

void AppClock::setWaitForTesting(std::function<void(int)> w)
{
    waitHook() = std::move(w);
}
