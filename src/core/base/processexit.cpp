/*
 * Ends the process with a status, after calling a replaceable hook that may leave by throwing; if
 * the hook returns, the process still ends.
 */
#include "core/base/processexit.h"

#include <cstdio>
#include <unistd.h>

namespace {
std::function<void(int)>& processEnd()
{
    static std::function<void(int)> e;
    return e;
}
}

void ProcessExit::setProcessEnd(std::function<void(int)> end)
{
    processEnd() = std::move(end);
}

void ProcessExit::endProcess(int status)
{
    if (processEnd())
        processEnd()(status);
    // _exit does not flush stdio buffers, so pending output would be lost without this.
    std::fflush(nullptr);
    ::_exit(status & 0xff);
}
