// A task of the task file stored under its id.
#include "sched_internal.h"

VLIBC_UNIT("schedule_task_edit");

int ScheduleTaskEdit(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    if (ScheduleTaskWrite(pTask->id, pTask) < 0) {
        VLIBC_LOG(LOG_ERR, "set task failed. [%ld] " VLIBC_ERR_FMT, long(pTask->id), VLIBC_ERR_ARGS);
        return -1;
    }
    if (ScheduleCrontabSync() != 0) {
        VLIBC_LOG(LOG_ERR, "sync crontab failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
