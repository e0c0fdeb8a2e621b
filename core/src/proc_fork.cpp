/*
 * Forks with stdio flushed first, so buffered output is not written twice; the child goes on with
 * its streams on /dev/null.
 */
#include <unistd.h>

#include "vlibc/impl/child.h"
#include "vlibc/proc.h"
#include "vlibc_internal.h"

VLIBC_UNIT("proc_fork");

extern "C" int VLIBCProcFork(void) {
    pid_t pid = vlibc::ProcForkFlushed();
    if (pid < 0) {
        VLIBC_LOG(LOG_ERR, "fork error, errno=%m");
        return -1;
    }
    if (pid == 0) {
        vlibc::ProcStreamsToDevNull();
        return 0;
    }
    return pid;
}
