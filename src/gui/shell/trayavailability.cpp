/*
 * Answers from the test override while one is set, and otherwise asks the desktop afresh on each
 * call.
 */
#include "gui/shell/trayavailability.h"

#include <QSystemTrayIcon>

namespace {
std::optional<bool>& forced()
{
    static std::optional<bool> f;
    return f;
}
}

bool trayAvailable()
{
    if (forced())
        return *forced();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void setTrayAvailableForTesting(std::optional<bool> available)
{
    forced() = available;
}
