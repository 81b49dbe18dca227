/*
 * Holds the one shared set of network limits, which tests may replace.
 */
#include "app/netlimits.h"

namespace {
NetLimits::Limits& limits()
{
    static NetLimits::Limits l;
    return l;
}
}

const NetLimits::Limits& NetLimits::current()
{
    return limits();
}

void NetLimits::setForTesting(const Limits& l)
{
    limits() = l;
}
