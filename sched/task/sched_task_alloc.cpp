// A new task with the defaults of the task-file back end, and its release.
#include <stdlib.h>

#include "sched_internal.h"

// Hands out a zeroed record filled by its back end; the caller owns it and gives it back through
// VEXOSchedTaskFree.
VLIBC_UNIT("sched_task_alloc");

extern "C" VEXO_SCHED_TASK *VEXOSchedTaskAlloc(void) {
    vlibc::UniqueMalloc<VEXO_SCHED_TASK> task(static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK))));
    if (!task.get()) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        VLIBC_LOG(LOG_ERR, "Allocate VEXO_SCHED_TASK failed. %m");
        return nullptr;
    }
    // Must come first: the call below picks the back end by this field.
    task.get()->backend = VEXO_SCHED_BACKEND_SCHEDULE;
    if (VEXOSchedTaskGetDefault(task.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Init task to default failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return nullptr;
    }
    return task.release();
}

extern "C" int VEXOSchedTaskFree(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    // Only this record goes; next is not followed.
    free(pTask);
    return 0;
}
