// Loading a stored task, or the defaults of a back end for id -1.
#include "sched_internal.h"

VLIBC_UNIT("sched_task_load");

extern "C" int VEXOSchedTaskLoad(int id, VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(-1 <= id, -1);
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    if (id == -1) {
        if (VEXOSchedTaskGetDefault(pTask) != 0) {
            VLIBC_LOG(LOG_ERR, "get default task failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return -1;
        }
        return 0;
    }
    if (VEXOSchedTaskGetByID(id, pTask) != 0) {
        VLIBC_LOG(LOG_ERR, "get task failed. [%ld] " VLIBC_ERR_FMT, long(id), VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
