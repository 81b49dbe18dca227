#pragma once
// The headless program's "stop": SIGINT, SIGTERM and SIGHUP (core/platform/stopsignals).
#include "core/platform/stopsignals.h"

namespace Cli {
using SignalRelay = StopSignals::Relay;
inline bool installSignalHandlers()
{
    return StopSignals::install();
}
inline int signalsReceived()
{
    return StopSignals::received();
}
}
