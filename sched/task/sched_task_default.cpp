// The defaults a back end gives a new task.
#include "sched_internal.h"
#include "vlibc/szhash.h"

VLIBC_UNIT("sched_task_default");

int SchedTaskDefaultFill(VEXO_SCHED_TASK *pTask, const char *szName, const char *szAppName) {
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        VLIBC_LOG(LOG_ERR, "Alloc hash failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    // The start date 0/0/0 rather than the table's: a new task has no date yet.
    const char *const pairs[][2] = {
        {"id", "-1"},        {"name", szName},     {"run hour", "0"},    {"run min", "0"},
        {"start year", "0"}, {"start month", "0"}, {"start day", "0"},   {"app", ""},
        {"app name", szAppName}, {"action", ""},   {"cmd", ""},          {"state", "enabled"},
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
