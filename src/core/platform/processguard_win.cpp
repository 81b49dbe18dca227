#include "core/platform/processguard.h"

void Platform::disableCoreDumps()
{
    // Windows writes no dump of its own accord; error reporting is the user's choice.
}
