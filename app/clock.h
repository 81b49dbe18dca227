#pragma once
#include <QDateTime>
#include <functional>

// The one source of local date and time, so tests can move across midnight.
namespace AppClock {
QDateTime now();
QDate today();
void setNowForTesting(std::function<QDateTime()> source);  // empty function restores the system clock
}
