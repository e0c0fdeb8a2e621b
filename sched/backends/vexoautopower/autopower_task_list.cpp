// The entries of the power schedule file as tasks.
#include <stdio.h>
#include <stdlib.h>

#include "sched_internal.h"

VLIBC_UNIT("autopower_task_list");

namespace {

// The task of the entry at position pos of a section; NULL on failure.
VEXO_SCHED_TASK *EntryTask(const VEXO_AUTO_POWER_ENTRY &entry, int isOff, int pos) {
    auto *task = static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK)));
    if (!task) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        VLIBC_LOG(LOG_ERR, "malloc VEXO_SCHED_TASK failed.");
        return nullptr;
    }
    vlibc::UniqueMalloc<VEXO_SCHED_TASK> guard(task);
    if (AutoPowerTaskGetDefault(task) != 0) {
        VLIBC_LOG(LOG_ERR, "Get default failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return nullptr;
    }
    snprintf(task->name, sizeof task->name, "Power%s task %d", isOff ? "Off" : "On", pos);
    task->id = vexoautopower_get_from_psched(&entry, isOff);
    if (task->id == -1) {
        VLIBC_LOG(LOG_ERR, "vexoautopower_get_from_psched failed.");
        return nullptr;
    }
    if (AutoPowerToTask(task, &entry, isOff) != 0) {
        VLIBC_LOG(LOG_ERR, "Get task from Power schedule failed. ");
        return nullptr;
    }
    return guard.release();
}

}  // namespace

// Appends the power-on tasks, then the power-off tasks, each section last
// entry first: the whole appended list is in reverse file order.
int AutoPowerTaskList(VEXO_SCHED_TASK **pTaskList, SCHED_TASK_FILTER filter) {
    VLIBC_CHECK_ARG(NULL != pTaskList, -1);
    VEXO_SCHED_TASK *local = nullptr;
    vlibc::ScopeExit freeLocal([&] { ScheduleTaskListRelease(local); });
    int count = 0;
    for (int isOff : {0, 1}) {
        VEXO_AUTO_POWER_ENTRY entries[VEXO_AUTO_POWER_MAX];
        int n = VEXOAutoPowerConfGet(isOff, VEXO_AUTO_POWER_MAX, entries);
        if (n < 0) {
            VLIBC_LOG(LOG_ERR, "Get auto poweron conf failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return -1;
        }
        for (int i = 0; i < n; ++i) {
            VEXO_SCHED_TASK *task = EntryTask(entries[i], isOff, i);
            if (!task) {
                return -1;
            }
            if (filter && !filter(task)) {
                free(task);
                continue;
            }
            task->next = local;
            local = task;
            ++count;
        }
    }
    if (count == 0) {
        return 0;
    }
    SchedTaskListAppend(pTaskList, local);
    local = nullptr;
    return count;
}
