#include "core/base/processexit.h"

#include <cstdio>
#include <cstdlib>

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
    std::fprintf(stderr, "no process end installed for status %d\n", status);
    std::abort();
}
