// A new power task: its entry stored under the id its values make.
#include <stdio.h>
#include <string.h>

#include "sched_internal.h"

// Turns a task into a schedule entry, derives the id from the entry's values and the on/off kind,
// stores it, then syncs hardware and crontab. The sync reads the stored schedule, so it has to
// follow the store.
VLIBC_UNIT("autopower_task_create");

int AutoPowerTaskCreate(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    VEXO_AUTO_POWER_ENTRY entry;
    if (AutoPowerFromTask(&entry, pTask) != 0) {
        VLIBC_LOG(LOG_ERR, "convert task from power schedule failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    int isOff;
    if (strcmp(pTask->app_args, "poweron") == 0) {
        isOff = 0;
    } else if (strcmp(pTask->app_args, "poweroff") == 0) {
        isOff = 1;
    } else {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "Invalid app args for power [%s]", pTask->app_args);
        return -1;
    }
    // A power-off task, enabled, on days 1 to 5 (mask 62) at 23:30 gives 80000000 + 10000000 +
    // 620000 + 2300 + 30 = 90622330. Two tasks with equal values and kind get the same id.
    int id = vexoautopower_get_from_psched(&entry, isOff);
    if (id == -1) {
        VLIBC_LOG(LOG_ERR, "wired id in transform [%ld] ", long(id));
        return -1;
    }
    // The caller's task receives the new id here, even if a later step fails.
    pTask->id = id;
    if (!pTask->name[0]) {
        snprintf(pTask->name, sizeof pTask->name, "Power task");
    }
    if (AutoPowerEntryStore(id, pTask) < 0) {
        VLIBC_LOG(LOG_ERR, "set task failed. [%ld] " VLIBC_ERR_FMT, long(id), VLIBC_ERR_ARGS);
        return -1;
    }
    if (AutoPowerSync() != 0) {
        VLIBC_LOG(LOG_ERR, "sync power hw failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
