/*
 * Forks twice so that the caller has no child left to wait for: the first child ends at once and
 * is reaped here, while the grandchild returns 0 and the caller gets 1.
 */
#include <errno.h>
#include <unistd.h>

#include "vlibc/impl/child.h"
#include "vlibc/proc.h"
#include "vlibc_internal.h"

VLIBC_UNIT("proc_fork_no_wait_child");

extern "C" int VLIBCProcForkNoWaitChild(void) {
    pid_t pid = vlibc::ProcForkFlushed();
    if (pid < 0) {
        return -1;
    }
    if (pid > 0) {
        // The first child ends at once; reap it and no other child.
        int status;
        vlibc::ProcWaitChild(pid, &status);
        return 1;
    }
    pid_t grandchild = vlibc::ProcForkFlushed();
    if (grandchild < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to fork(). errno=[%d/%m]", errno);
        _exit(255);
    }
    if (grandchild > 0) {
        // _exit skips the exit handlers and stdio clean-up copied from the caller.
        _exit(0);
    }
    vlibc::ProcStreamsToDevNull();
    sleep(1);
    return 0;
}
