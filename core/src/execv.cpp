#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vlibc/impl/child.h"
#include "vlibc/proc.h"
#include "vlibc_internal.h"

VLIBC_UNIT("execv");

extern "C" int VLIBCExecv(const char *szPath, char *const argv[], int bWait) {
    if (!szPath || !argv) {
        return -1;
    }
    vlibc::SigchldWaitableGuard guard;
    pid_t pid = vlibc::ProcForkFlushed();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        vlibc::ProcStreamsToDevNull();
        vlibc::ProcExecOrExit(szPath, argv, nullptr);
    }
    if (!bWait) {
        return 0;
    }
    int status = 0;
    if (vlibc::ProcWaitChild(pid, &status) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
