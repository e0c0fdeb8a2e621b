// A new task in the task file, under the next free id.
#include <stdio.h>

#include "sched_internal.h"

// Gets an id, stores the task under it and then syncs the crontab, so each step relies on the one
// before.
VLIBC_UNIT("schedule_task_create");

int ScheduleTaskCreate(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    int id = 0;
    if (ScheduleTaskNextID(&id) != 0) {
        return -1;
    }
    if (!pTask->name[0]) {
        snprintf(pTask->name, sizeof pTask->name, "Task %ld", long(id));
    }
    pTask->id = id;
    if (ScheduleTaskWrite(id, pTask) < 0) {
        VLIBC_LOG(LOG_ERR, "set task failed. [%ld] " VLIBC_ERR_FMT, long(id), VLIBC_ERR_ARGS);
        return -1;
    }
    // The task is already stored here, so a failed sync returns -1 but leaves it written.
    if (ScheduleCrontabSync() != 0) {
        VLIBC_LOG(LOG_ERR, "sync crontab failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
