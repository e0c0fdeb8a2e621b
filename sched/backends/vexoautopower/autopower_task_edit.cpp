// A power task stored under its current id, in the section that id names.
#include "sched_internal.h"

VLIBC_UNIT("autopower_task_edit");

// The task keeps its id; later lookups report the id of the stored entry's
// new values.
int AutoPowerTaskEdit(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    int rc = AutoPowerEntryStore(pTask->id, pTask);
    if (rc == 0) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);  // not a power id: nothing was stored
    }
    if (rc <= 0) {
        VLIBC_LOG(LOG_ERR, "set task failed. [%ld] " VLIBC_ERR_FMT, long(pTask->id), VLIBC_ERR_ARGS);
        return -1;
    }
    if (AutoPowerSync() != 0) {
        VLIBC_LOG(LOG_ERR, "sync hw autopower failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
