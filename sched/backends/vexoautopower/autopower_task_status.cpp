// The status of a power task: a power-off task runs the power-off check.
#include <string.h>

#include "sched_internal.h"

VLIBC_UNIT("autopower_task_status");

int AutoPowerTaskStatus(VEXO_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    VLIBC_CHECK_ARG(NULL != pStatusCode, -1);
    VLIBC_CHECK_ARG(NULL != szComment, -1);
    VLIBC_CHECK_ARG(0 < cbComment, -1);
    szComment[0] = '\0';
    if (strcmp(pTask->app_args, "poweroff") == 0) {
        SchedShellStatus(VEXO_POWEROFF_CHECK, pStatusCode, szComment, cbComment);
    } else {
        *pStatusCode = SCHED_STATUS_DONE;
    }
    return 0;
}
