// Editing a stored task between the "task_edit" plug-ins' two runs.
#include <stdlib.h>

#include "sched_internal.h"

VLIBC_UNIT("sched_task_edit");

int VEXOSchedTaskEdit(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    vlibc::UniqueMalloc<VEXO_SCHED_TASK> stored(static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK))));
    vlibc::UniqueMalloc<SCHED_TASK_PLUGIN> plugin(static_cast<SCHED_TASK_PLUGIN *>(calloc(1, sizeof(SCHED_TASK_PLUGIN))));
    if (!stored.get() || !plugin.get()) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // A task that is not stored is not edited, and no plug-in runs.
    if (VEXOSchedTaskGetByID(pTask->id, stored.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "get task failed. id:[%ld] " VLIBC_ERR_FMT, long(pTask->id), VLIBC_ERR_ARGS);
        return -1;
    }
    vlibc::ScopeExit exitPlugin([&] { SchedTaskPluginExit(plugin.get()); });
    if (SchedTaskPluginInit(plugin.get(), "task_edit", stored.get(), pTask) != 0) {
        return -1;
    }
    if (SchedTaskPluginRun(VLIBC_PLUGIN_PRE, plugin.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to execute task plugin (PRE)");
    }
    int rc = SchedTaskDispatchEdit(pTask);
    plugin.get()->result = rc;
    if (rc == 0 && pTask->backend == VEXO_SCHED_BACKEND_SCHEDULE && SchedBatchDeferPost(plugin.get())) {
        exitPlugin.dismiss();  // the batch runs the later stage once the change is written
        plugin.release();
        return rc;
    }
    if (SchedTaskPluginRun(VLIBC_PLUGIN_POST, plugin.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to execute task plugin (POST)");
    }
    return rc;
}
