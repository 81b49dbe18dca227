#include "core/platform/desktopnotice.h"

// Windows shows a program's notifications through its notification-area icon; the headless
// program has none.
bool DesktopNotice::show(const QString&, const QString&)
{
    return false;
}
