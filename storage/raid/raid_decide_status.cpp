// The status of an array from its members.
#include <syslog.h>

#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

// Judges an array normal, degraded or crashed by setting its members in sync against the
// raid_disks of its info. An empty list or one member in error means crashed at once; otherwise
// the shortfall is held against what the level can lose.
VLIBC_UNIT("raid_decide_status");

extern "C" int VEXORaidDecideStatus(const mdu_array_info_t *pInfo, const RAID_DISK_LIST *pList, int *pStatus) {
    if (!pInfo || !pStatus) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    uint32_t level = 0;
    if (!vexoraid::LevelBit(pInfo->level, &level)) {
        VLIBC_LOG(LOG_ERR, "unknown raid level: %d", pInfo->level);
        return -1;
    }
    int members = 0, inSync = 0, errors = 0;
    for (const RAID_DISK_LIST *d = pList; d; d = d->pNext) {
        ++members;
        inSync += d->status == RAID_DISK_IN_SYNC;
        errors += d->status == RAID_DISK_ERROR;
    }
    if (members == 0 || errors > 0) {
        *pStatus = RAID_STATUS_CRASHED;
        return 0;
    }
    // With 4 raid_disks, 3 in sync and a parity count of 1, one is missing and the array is
    // degraded; with 2 in sync it is crashed.
    const int missing = pInfo->raid_disks - inSync;
    if (missing <= 0) {
        *pStatus = RAID_STATUS_NORMAL;
    } else if (missing > VEXORaidParityDiskCount(level, pInfo->raid_disks)) {
        *pStatus = RAID_STATUS_CRASHED;
    } else {
        *pStatus = RAID_STATUS_DEGRADED;
    }
    return 0;
}
