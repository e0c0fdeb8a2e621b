// A stored task by its id: the back ends are asked in table order.
#include "sched_internal.h"

VLIBC_UNIT("sched_task_get_by_id");

// The task file answers for every id and marks the task NotExisted (with its
// own back-end id) before it looks, so a task nobody has keeps those marks.
int VEXOSchedTaskGetByID(int id, VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    if (SchedBackendInit() != 0) {
        VLIBC_LOG(LOG_ERR, "Init backend failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    int count = 0;
    VEXO_SCHED_BACKEND *table = SchedBackendTable(&count);
    for (int i = 0; i < count; ++i) {
        const VEXO_SCHED_BACKEND &b = table[i];
        if ((b.owns_id && !b.owns_id(id)) || !b.get_by_id) {
            continue;
        }
        int rc = b.get_by_id(id, pTask);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get_by_id for backend [%d] id:[%ld] " VLIBC_ERR_FMT, i, long(id),
                      VLIBC_ERR_ARGS);
            return -1;
        }
        if (rc == 1) {
            return 0;
        }
    }
    VLIBC_ERR(VLIBC_E_NOTFOUND);
    VLIBC_LOG(LOG_ERR, "No %s backend is found for task [%ld] ", "get_by_id", long(id));
    return -1;
}
