// Saving a task: a new one is created, a stored one edited.
#include "sched_internal.h"

VLIBC_UNIT("sched_task_save");

extern "C" int VEXOSchedTaskSave(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(((void *)0) != pTask, -1);
    if (pTask->id == -1) {
        if (VEXOSchedTaskCreate(pTask) != 0) {
            VLIBC_LOG(LOG_ERR, "Add task failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return -1;
        }
        return 0;
    }
    if (VEXOSchedTaskEdit(pTask) != 0) {
        VLIBC_LOG(LOG_ERR, "Set task failed. [%ld] " VLIBC_ERR_FMT, long(pTask->id), VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
