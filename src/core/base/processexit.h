#pragma once
#include <cstdio>
#include <functional>
#include <unistd.h>

// How a fatal start-up failure ends the process. The library only asks: ending the process
// it is loaded in is the program's business, so each program's main() installs the end.
namespace ProcessExit {
// Ends the process through the installed end, with the given status. With none installed,
// or one that returns, the process aborts.
[[noreturn]] void endProcess(int status);
// The end a program installs (a test throws or records instead); an empty function removes it.
void setProcessEnd(std::function<void(int)> end);

// For a program's main(): ends at once, nothing torn down. Inline, so it is built into the
// program that installs it and never into the library.
inline void endAtOnce(int status)
{
    std::fflush(nullptr);
    ::_exit(status & 0xff);
}
}
