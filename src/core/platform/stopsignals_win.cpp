#include "core/platform/stopsignals.h"

namespace StopSignals {

bool install()
{
    return false;
}

int received()
{
    return 0;
}

Relay::Relay(QObject* parent)
    : QObject(parent)
{
}

Relay::~Relay() = default;

void Relay::drain()
{
}

}
