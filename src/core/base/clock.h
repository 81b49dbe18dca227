#pragma once
#include <QDateTime>
#include <functional>

// The one source of local date and time, so tests can move across midnight.
namespace AppClock {
QDateTime now();
QDate today();
void setNowForTesting(std::function<QDateTime()> source);  // empty function restores the system clock

// Waits ms milliseconds in a nested event loop, so the window stays live and signals
// arrive; ends early once stop (when given) says so. Every pause of a run goes through here.
void wait(int ms, const std::function<bool()>& stop = {});
// Replaces the waiting (a test records the waits instead of spending them); empty restores.
void setWaitForTesting(std::function<void(int ms)> wait);
}
