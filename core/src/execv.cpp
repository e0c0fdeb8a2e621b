/*
 * Runs a program with its streams on /dev/null and returns its exit code, or 0 right after the
 * start when the caller does not wait.
 */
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
    vlibc::ProcLaunch launch;
    launch.StreamsToDevNull();
    vlibc::SigchldWaitableGuard guard;
    const pid_t pid = launch.Start(szPath, argv, nullptr);
    if (pid < 0) {
        if (!launch.NotExecuted()) {
            return -1;
        }
        return bWait ? 255 : 0;  // as the child that could not execute the program ends
    }
    if (!bWait) {
        return 0;
    }
    int status = 0;
    if (vlibc::ProcWaitChild(pid, &status) != pid) {
        return -1;
    }
    // A child ended by a signal has no exit code and gives -1, as a failed start or wait does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
