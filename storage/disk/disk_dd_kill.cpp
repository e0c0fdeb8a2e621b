// Stops the running dd copy of a device.
#include <signal.h>

#include <string>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/impl/unit.h"

// Looks up the live copy through its status file in /tmp and kills the pid taken from that file's
// name.
VLIBC_UNIT("disk_dd_kill");

extern "C" int VEXODiskDDKill(const char *szDevPath) try {
    if (!szDevPath) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string file;
    int pid = 0;
    if (vexodisk::DiskDDStatusFileFind(szDevPath, &file, &pid) != 0) {
        return 0;  // no copy runs
    }
    // The status file stays behind; a later lookup can delete it once the pid is gone.
    if (kill(pid, SIGKILL) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to kill %d, errno=%m", pid);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
