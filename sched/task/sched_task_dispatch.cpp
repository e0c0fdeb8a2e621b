// Create, edit and defaults of a task, handed to the back end its backend
// field names.
#include "sched_internal.h"

VLIBC_UNIT("sched_task_dispatch");

namespace {

using TaskOp = int (*VEXO_SCHED_BACKEND::*)(VEXO_SCHED_TASK *);

// The first record of the table with the task's back-end id and that operation.
int Dispatch(VEXO_SCHED_TASK *pTask, TaskOp op, const char *opName) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    if (SchedBackendInit() != 0) {
        VLIBC_LOG(LOG_ERR, "Init backend failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    int count = 0;
    VEXO_SCHED_BACKEND *table = SchedBackendTable(&count);
    for (int i = 0; i < count; ++i) {
        if (table[i].id != pTask->backend || !(table[i].*op)) {
            continue;
        }
        int rc = (table[i].*op)(pTask);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to %s for backend [%ld] id:[%ld] " VLIBC_ERR_FMT, opName, long(i),
                      long(pTask->id), VLIBC_ERR_ARGS);
        }
        return rc;
    }
    VLIBC_ERR(VLIBC_E_NOTFOUND);
    VLIBC_LOG(LOG_ERR, "No %s backend (%ld) is found for task [%ld] ", opName, long(pTask->backend),
              long(pTask->id));
    return -1;
}

}  // namespace

int SchedTaskDispatchCreate(VEXO_SCHED_TASK *pTask) { return Dispatch(pTask, &VEXO_SCHED_BACKEND::create, "create"); }

int SchedTaskDispatchEdit(VEXO_SCHED_TASK *pTask) { return Dispatch(pTask, &VEXO_SCHED_BACKEND::edit, "edit"); }

int VEXOSchedTaskGetDefault(VEXO_SCHED_TASK *pTask) {
    return Dispatch(pTask, &VEXO_SCHED_BACKEND::get_default, "get_default");
}
