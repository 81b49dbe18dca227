#include "core/base/clock.h"

#include <QEventLoop>
#include <QTimer>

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

// How often a wait looks at its stop condition.
constexpr int kStopPollMs = 50;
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

void AppClock::wait(int ms, const std::function<bool()>& stop)
{
    if (ms <= 0)
        return;
    if (waitHook()) {
        waitHook()(ms);
        return;
    }
    if (stop && stop())
        return;
    QEventLoop loop;
    QTimer end;
    // A wait is a promise of at least this long (the delay between applications): a coarse
    // timer may fire a few percent early.
    end.setTimerType(Qt::PreciseTimer);
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    if (stop) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (stop())
                loop.quit();
        });
        poll.start(kStopPollMs);
    }
    end.start(ms);
    loop.exec();
}

void AppClock::setWaitForTesting(std::function<void(int)> w)
{
    waitHook() = std::move(w);
}
