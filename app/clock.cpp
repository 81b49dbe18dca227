/*
 * Supplies the local time from a replaceable function, and derives the date from that same time.
 */
#include "app/clock.h"

namespace {
std::function<QDateTime()>& source()
{
    static std::function<QDateTime()> s;
    return s;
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
