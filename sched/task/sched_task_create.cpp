// Creating a task, then the "task_create" plug-ins (after the fact only).
#include <stdlib.h>

#include "sched_internal.h"

VLIBC_UNIT("sched_task_create");

int VEXOSchedTaskCreate(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    int rc = SchedTaskDispatchCreate(pTask);
    vlibc::UniqueMalloc<SCHED_TASK_PLUGIN> plugin(static_cast<SCHED_TASK_PLUGIN *>(calloc(1, sizeof(SCHED_TASK_PLUGIN))));
    if (!plugin.get()) {
        VLIBC_LOG(LOG_ERR, "Fail to execute task plugin (POST)");
        return rc;
    }
    // A record that could not be set up runs nothing; the failure is logged by the run.
    SchedTaskPluginInit(plugin.get(), "task_create", nullptr, pTask);
    plugin.get()->result = rc;
    if (rc == 0 && pTask->backend == VEXO_SCHED_BACKEND_SCHEDULE && SchedBatchDeferPost(plugin.get())) {
        plugin.release();  // the batch runs it once the task is written
        return rc;
    }
    if (SchedTaskPluginRun(VLIBC_PLUGIN_POST, plugin.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to execute task plugin (POST)");
    }
    SchedTaskPluginExit(plugin.get());
    return rc;
}
