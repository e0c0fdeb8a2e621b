// The defaults of a new task of the task file.
#include <stdio.h>

#include "sched_internal.h"
#include "vlibc/szhash.h"

VLIBC_UNIT("schedule_task_get_default");

int ScheduleTaskGetDefault(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        VLIBC_LOG(LOG_ERR, "Alloc hash failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    int next = 0;
    if (ScheduleTaskNextID(&next) != 0) {
        VLIBC_LOG(LOG_ERR, "Get next id failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    char name[64];
    snprintf(name, sizeof name, "Task %ld", long(next));
    // The start date 0/0/0 rather than the table's: a new task has no date yet.
    const char *const pairs[][2] = {
        {"id", "-1"},        {"name", name},       {"run hour", "0"},    {"run min", "0"},
        {"start year", "0"}, {"start month", "0"}, {"start day", "0"},   {"app", ""},
        {"app name", ""},    {"action", ""},       {"cmd", ""},          {"state", "enabled"},
        {"type", "daily"},
    };
    for (const auto &p : pairs) {
        if (VLIBCSzHashSetValue(&hash, p[0], p[1]) < 0) {
            VLIBC_LOG(LOG_ERR, "Alloc hash failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return -1;
        }
    }
    return SchedTaskFillFromHash(pTask, hash, false);
}
