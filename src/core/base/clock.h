#pragma once
#include <QDateTime>
#include <functional>

// The one source of local date and time, so tests can move across midnight.
namespace AppClock {
QDateTime now();
QDate today();
void setNowForTesting(std::function<QDateTime()> source);  // empty function restores the system clock

// The milliseconds a wait of ms really lasts: ms, unless a test took the waiting over
// (setWaitForTesting: the wait is recorded and lasts no time). Every wait of a run asks here.
int spend(int ms);
void setWaitForTesting(std::function<void(int ms)> wait);   // empty restores
}
