// A power task by its id: the first entry of its section with that id.
#include <stdio.h>

#include "sched_internal.h"

// Finds a power task by decoding its id into a section and values, then checking that the section
// still holds an entry that encodes to the same id. Returns 1 when found, 0 when the id is foreign
// or has no entry, and -1 on failure.
VLIBC_UNIT("autopower_task_get_by_id");

int AutoPowerTaskGetByID(int id, VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    pTask->backend = VEXO_SCHED_BACKEND_AUTOPOWER;
    VEXO_AUTO_POWER_ENTRY wanted;
    int isOff = 0;
    if (!AutoPowerIDDecode(id, &wanted, &isOff)) {
        return 0;
    }
    VEXO_AUTO_POWER_ENTRY entries[VEXO_AUTO_POWER_MAX];
    int n = VEXOAutoPowerConfGet(isOff, VEXO_AUTO_POWER_MAX, entries);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Get auto poweron conf failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    int pos = 0;
    // Ids are not stored with the entries read here, so each is encoded again for the comparison.
    // The position found also numbers the task's name.
    while (pos < n && vexoautopower_get_from_psched(&entries[pos], isOff) != id) {
        ++pos;
    }
    if (pos == n) {
        return 0;
    }
    // The defaults go in first, so that the name, id and schedule set below replace them.
    if (AutoPowerTaskGetDefault(pTask) != 0) {
        VLIBC_LOG(LOG_ERR, "Get default failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    snprintf(pTask->name, sizeof pTask->name, "Power%s %d", isOff ? "off" : "on", pos);
    pTask->id = id;
    // The decoded values suffice, since the id carries every field the conversion reads: 90622330
    // gives minute 30, hour 23, weekday 62, enabled 1.
    if (AutoPowerToTask(pTask, &wanted, isOff) != 0) {
        VLIBC_LOG(LOG_ERR, "Get task from Power schedule failed. id:[%ld]", long(id));
        return -1;
    }
    if (SchedTaskNextTriggerUpdate(pTask) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. " VLIBC_ERR_FMT, long(id), VLIBC_ERR_ARGS);
        return -1;
    }
    return 1;
}
