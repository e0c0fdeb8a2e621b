// Removing a power task's entry.
#include "sched_internal.h"

// Deletes by storing a null task under the id, then syncs. Returns 1 after a removal, 0 without
// syncing when the store reports 0, and -1 on failure.
VLIBC_UNIT("autopower_task_delete");

int AutoPowerTaskDelete(int id) {
    int rc = AutoPowerEntryStore(id, nullptr);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "set task failed. [%ld] " VLIBC_ERR_FMT, long(id), VLIBC_ERR_ARGS);
        return -1;
    }
    if (rc == 0) {
        return 0;
    }
    if (AutoPowerSync() != 0) {
        VLIBC_LOG(LOG_ERR, "sync power hw failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    return 1;
}
