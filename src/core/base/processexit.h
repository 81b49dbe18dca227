#pragma once
#include <functional>

// How a fatal start-up failure ends the process.
namespace ProcessExit {
// Ends the process at once with the given status; nothing is torn down.
[[noreturn]] void endProcess(int status);
// Seam: called with the status before the process ends (a test throws or records instead);
// an empty function restores the default.
void setProcessEnd(std::function<void(int)> end);
}
