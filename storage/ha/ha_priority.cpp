// The scheduling and I/O priority of this process.
#include <errno.h>
#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vexo/ha.h"
#include "vlibc/impl/unit.h"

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
    const long ioprio = syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, 0);
    if (ioprio < 0) {
        return 0;
    }
    pPriority->nice = nice;
    pPriority->ioprio = static_cast<int>(ioprio);
    return 1;
}

extern "C" int HAPrioritySet(const HA_PRIORITY *pPriority) {
    if (!pPriority) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const int niceRc = setpriority(PRIO_PROCESS, 0, pPriority->nice);
    const long ioRc = syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, 0, pPriority->ioprio);
    return niceRc == 0 && ioRc == 0 ? 0 : -1;
}
