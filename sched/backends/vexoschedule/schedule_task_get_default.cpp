// The defaults of a new task of the task file.
#include <stdio.h>

#include "sched_internal.h"

VLIBC_UNIT("schedule_task_get_default");

int ScheduleTaskGetDefault(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    int next = 0;
    if (ScheduleTaskNextID(&next) != 0) {
        VLIBC_LOG(LOG_ERR, "Get next id failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    char name[64];
    snprintf(name, sizeof name, "Task %ld", long(next));
    return SchedTaskDefaultFill(pTask, name, "");
}
