#include "core/platform/processguard.h"

#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

void Platform::disableCoreDumps()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
    // Also stops a core handler (systemd-coredump, apport) that ignores the limit, and ptrace
    // and /proc/<pid>/mem from other processes of the same user.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}
