// The scheduling and I/O priority of this process.
#include <errno.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/ioprio.h"
#include "vexo/ha.h"
#include "vlibc/impl/unit.h"

// Reads and sets the nice value and the I/O priority as a pair, so that a caller can save its own,
// change it and put it back. The two functions report differently: the getter answers 1 or 0, the
// setter 0 or -1.
VLIBC_UNIT("ha_priority");

extern "C" int HAPriorityGet(HA_PRIORITY *pPriority) {
    if (!pPriority) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    // -1 is a valid nice value: only errno tells a failure.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) {
        return 0;
    }
    const long ioprio = platform::IoprioGetSelf();
    if (ioprio < 0) {
        return 0;
    }
    // Written only once both reads have succeeded, so a failed call leaves *pPriority alone.
    pPriority->nice = nice;
    pPriority->ioprio = static_cast<int>(ioprio);
    return 1;
}

extern "C" int HAPrioritySet(const HA_PRIORITY *pPriority) {
    if (!pPriority) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Both are tried even if the first fails, so -1 can mean that one of them did change.
    const int niceRc = setpriority(PRIO_PROCESS, 0, pPriority->nice);
    const long ioRc = platform::IoprioSetSelf(pPriority->ioprio);
    return niceRc == 0 && ioRc == 0 ? 0 : -1;
}
