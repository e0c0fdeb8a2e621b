#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/lock.h"
#include "vlibc/proc.h"
#include "vlibc_internal.h"

VLIBC_UNIT("exec");

// The plain exec takes at most four arguments after the program.
static constexpr int kMaxArgs = 4;

extern "C" int VLIBCExec(const char *szPath, ...) try {
    if (!szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::ProcArgv argv(szPath);
    va_list ap;
    va_start(ap, szPath);
    argv.PushList(ap, kMaxArgs);
    va_end(ap);

    // The child's environment is PATH alone (or nothing when PATH is unset).
    std::string path;
    char *envp[2] = {nullptr, nullptr};
    if (const char *p = getenv("PATH")) {
        path = std::string("PATH=") + p;
        envp[0] = path.data();
    }

    int rc = -1;
    {
        // Streams on /dev/null, a session of its own, "/" as its directory;
        // the lock streams, as every descriptor above 2, stay with this process.
        vlibc::ProcLaunch launch;
        launch.StreamsToDevNull();
        launch.Detach();
        vlibc::SigchldWaitableGuard guard;
        const pid_t pid = launch.Start(szPath, argv.get(), envp);
        if (pid > 0) {
            int status = 0;
            if (vlibc::ProcWaitChild(pid, &status) == pid) {
                rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            } else if (errno == ECHILD) {
                rc = 0;  // reaped already
            }
        } else if (launch.NotExecuted()) {
            rc = 255;  // as the child that could not execute the program ends
        }
    }
    if (rc == -1) {
        VLIBC_ERR(VLIBC_E_CHILD);
    }
    return rc;
} VLIBC_CATCH_ALL(-1)
