// Removing a task from the task file.
#include "sched_internal.h"

// Removes the task's section first and syncs the crontab only when something was actually removed.
VLIBC_UNIT("schedule_task_delete");

int ScheduleTaskDelete(int id) {
    // A null task asks the shared writer to remove.
    int rc = ScheduleTaskWrite(id, nullptr);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "set task failed. [%ld] " VLIBC_ERR_FMT, long(id), VLIBC_ERR_ARGS);
        return -1;
    }
    if (rc == 0) {
        return 0;
    }
    if (ScheduleCrontabSync() != 0) {
        VLIBC_LOG(LOG_ERR, "sync crontab failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 1;
}
