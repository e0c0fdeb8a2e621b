// Running a task's command through the shell and reporting how it ended.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "sched_internal.h"

VLIBC_UNIT("schedule_task_status");

void SchedShellStatus(const char *szCmd, int *pStatusCode, char *szComment, int cbComment) {
    szComment[0] = '\0';
    int rc;
    {
        vlibc::SigchldWaitableGuard guard;  // the shell must be waited for
        fflush(nullptr);
        // path-ok: the task's own status command, run as this call's job (a fixed check or the task's command)
        rc = system(szCmd);
    }
    int number = -1;
    if (rc == -1) {
        *pStatusCode = SCHED_STATUS_NOT_STARTED;
    } else if (WIFSIGNALED(rc)) {
        *pStatusCode = SCHED_STATUS_SIGNALLED;
        number = WTERMSIG(rc);
    } else if (WIFEXITED(rc) && WEXITSTATUS(rc) == 0) {
        *pStatusCode = SCHED_STATUS_DONE;
    } else {
        *pStatusCode = SCHED_STATUS_FAILED;
        number = WEXITSTATUS(rc);
    }
    if (number >= 0) {
        char digits[4];
        snprintf(digits, sizeof digits, "%d", number);
        snprintf(szComment, static_cast<size_t>(cbComment), "%s", digits);
    }
}

int ScheduleTaskStatus(VEXO_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    VLIBC_CHECK_ARG(NULL != pStatusCode, -1);
    VLIBC_CHECK_ARG(NULL != szComment, -1);
    VLIBC_CHECK_ARG(0 < cbComment, -1);
    SchedShellStatus(pTask->cmd, pStatusCode, szComment, cbComment);
    return 0;
}
