// Replacing, appending or removing the entry of one power task id.
#include <string.h>

#include "sched_internal.h"

VLIBC_UNIT("autopower_entry_store");

// 1 written; 0 not a power id, or nothing to remove; -1.
int AutoPowerEntryStore(int id, const VEXO_SCHED_TASK *pTask) {
    int isOff = 0;
    // isOff, filled in from the id, selects the list that is both loaded and saved below.
    if (!AutoPowerIDDecode(id, nullptr, &isOff)) {
        return 0;
    }
    VEXO_AUTO_POWER_ENTRY entries[VEXO_AUTO_POWER_MAX];
    int n = VEXOAutoPowerConfGet(isOff, VEXO_AUTO_POWER_MAX, entries);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Get auto poweron conf failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    int pos = -1;
    // The search ends at the first entry with this id; one whose id comes back as -1 is logged but
    // stays in the array, so it is saved again with the rest.
    for (int i = 0; i < n && pos < 0; ++i) {
        int entryId = vexoautopower_get_from_psched(&entries[i], isOff);
        if (entryId == -1) {
            VLIBC_LOG(LOG_ERR, "wired id in power schedule [%ld] ", long(entryId));
        } else if (entryId == id) {
            pos = i;
        }
    }
    if (!pTask) {
        if (pos < 0) {
            return 0;
        }
        // With n = 5 and pos = 1, three entries move down one place; for the last entry the count
        // is 0 and nothing moves.
        memmove(&entries[pos], &entries[pos + 1], sizeof entries[0] * size_t(n - pos - 1));
        --n;
    } else {
        VEXO_AUTO_POWER_ENTRY entry;
        if (AutoPowerFromTask(&entry, pTask) != 0) {
            VLIBC_LOG(LOG_ERR, "Convert to autopower schedule failed. ");
            return -1;
        }
        if (pos < 0) {
            // Only an append needs room: replacing works on a full list, while a new entry at
            // index n would lie past the array.
            if (n == VEXO_AUTO_POWER_MAX) {
                // A section holds no more entries than every reader takes.
                VLIBC_ERR(VLIBC_E_BUFFER);
                VLIBC_LOG(LOG_ERR, "power schedule is full. num:[%d] " VLIBC_ERR_FMT, n, VLIBC_ERR_ARGS);
                return -1;
            }
            pos = n++;
        }
        entries[pos] = entry;
    }
    if (VEXOAutoPowerConfSet(isOff, n, entries) < 0) {
        VLIBC_LOG(LOG_ERR, "VEXOAutoPowerConfSet failed. num:[%d] " VLIBC_ERR_FMT, n, VLIBC_ERR_ARGS);
        return -1;
    }
    return 1;
}
