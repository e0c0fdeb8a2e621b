// Running a task's command through the shell and reporting how it ended.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "proc_internal.h"
#include "sched_internal.h"

VLIBC_UNIT("schedule_task_status");

namespace {

enum {
    kStatusDone = 3,        // exit status 0
    kStatusNotStarted = 4,  // the shell could not be started
    kStatusSignalled = 6,   // ended by a signal: the comment holds its number
    kStatusFailed = 7,      // a nonzero exit status: the comment holds it
};

}  // namespace

int ScheduleTaskStatus(VEXO_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    VLIBC_CHECK_ARG(NULL != pStatusCode, -1);
    VLIBC_CHECK_ARG(NULL != szComment, -1);
    VLIBC_CHECK_ARG(0 < cbComment, -1);
    szComment[0] = '\0';
    int rc;
    {
        vlibc::SigchldWaitableGuard guard;  // the shell must be waited for
        fflush(nullptr);
        rc = system(pTask->cmd);
    }
    int number = -1;
    if (rc == -1) {
        *pStatusCode = kStatusNotStarted;
    } else if (WIFSIGNALED(rc)) {
        *pStatusCode = kStatusSignalled;
        number = WTERMSIG(rc);
    } else if (WIFEXITED(rc) && WEXITSTATUS(rc) == 0) {
        *pStatusCode = kStatusDone;
    } else {
        *pStatusCode = kStatusFailed;
        number = WEXITSTATUS(rc);
    }
    if (number >= 0) {
        char digits[4];
        snprintf(digits, sizeof digits, "%d", number);
        snprintf(szComment, static_cast<size_t>(cbComment), "%s", digits);
    }
    return 0;
}
