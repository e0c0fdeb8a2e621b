#include <errno.h>
#include <signal.h>

#include "vlibc/proc.h"
#include "vlibc_internal.h"

VLIBC_UNIT("proc_is_pid_alive");

extern "C" int VLIBCProcIsPidAlive(int pid) {
    // kill() with 0 or a negative pid would address a process group.
    if (pid <= 0) {
        return 0;
    }
    return kill(pid, 0) == 0 || errno == EPERM ? 1 : 0;
}
