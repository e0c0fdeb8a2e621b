// Whether a space task may be done with the disks offered for it.
#include "vexo/raid.h"
#include "vexo/space_delete.h"
#include "vexo/space_expand.h"
#include "vexo/space_raid_action.h"
#include "vexo/space_task.h"
#include "vlibc/impl/unit.h"

// Decides whether the disks offered for a space task are acceptable, giving 1 for yes and 0 for a
// refusal or bad input. VEXOSpaceTaskCheck routes by device type: multi-RAID spaces, and custom
// RAID ones with disk groups, are judged group by group against each group's target, others as one
// flat disk list against the whole space. Both ways turn away disks in use first, and compare
// disks with a limit struct only after another call has filled it.
VLIBC_UNIT("space_task_check");

namespace {

// A disk list is in use when a disk belongs to a space, or when the spaces cannot be read.
bool InUse(const VLIBC_SZLIST *pDisks) { return VEXOSpaceDiskIsInUse(pDisks) != 0; }

// The space's array at an md path, or NULL.
RAID_INFO *ArrayByPath(const SPACE_INFO &space, const char *szMdPath) {
    RAID_FILTER filter = {};
    filter.szKey = const_cast<char *>(szMdPath);
    filter.keyType = RAID_FILTER_KEY_MD;
    RAID_INFO *found = nullptr;
    return VEXORaidListSearch(space.pRaidList, &filter, &found) == 1 ? found : nullptr;
}

}  // namespace

extern "C" int SpaceTaskCheckDisks(SPACE_TASK task, const SPACE_RAID_TASK *pTask) try {
    if (!pTask || !pTask->pSpace || !pTask->pDisks || pTask->pDisks->nItem < 1) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return 0;
    }
    if (InUse(pTask->pDisks)) {
        VLIBC_ERR(VEXO_SPACE_E_DISK_IN_USE);
        VLIBC_LOG(LOG_ERR, "stop expanding space, because 1 of disk is in used.");
        return 0;
    }
    if (VEXOSpaceDiskIsSizeEnoughForAction(task, pTask->pSpace, pTask->pDisks) != 0) {
        VLIBC_LOG(LOG_ERR, "disk size is not enough.");
        return 0;
    }
    // Filled by VEXOSpaceCanDo and then read by VEXOSpaceDiskCheckLimit, so the two calls cannot
    // be swapped.
    SPACE_DISK_LIMIT limit = {};
    if (VEXOSpaceCanDo(task, pTask->pSpace, &limit) < 1) {
        VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
        return 0;
    }
    if (VEXOSpaceDiskCheckLimit(pTask->pDisks, &limit) != 0) {
        VLIBC_LOG(LOG_ERR, "disk count is not enough.");
        return 0;
    }
    return 1;
}
VLIBC_CATCH_ALL(0)

extern "C" int SpaceTaskCheckGroups(SPACE_TASK task, const SPACE_RAID_TASK *pTask) try {
    if (!pTask || !pTask->pSpace) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return 0;
    }
    const SPACE_INFO &space = *pTask->pSpace;
    for (const SPACE_DISK_GROUP *g = pTask->pDiskGroups; g; g = g->pNext) {
        if (InUse(g->pDisks)) {
            VLIBC_LOG(LOG_ERR, "stop repairing space, because 1 of disk is in used.");
            return 0;
        }
        // A group without a target has passed once its disks are not in use; there is no array to
        // take limits from.
        if (!g->pTarget) {
            continue;
        }
        if (g->pTarget->fNewRaid) {
            SPACE_DISK_LIMIT limit = {-1, -1, 0};
            // A new array has no record yet, so the level of the space's first array sets the
            // limits: if that is RAID 5, the group needs at least 3 disks.
            const RAID_INFO *first = space.pRaidList ? space.pRaidList->pInfo : nullptr;
            SpaceRaidLevelDiskLimitGet(first ? first->level : 0, &limit);
            if (VEXOSpaceDiskCheckLimit(g->pDisks, &limit) != 0) {
                VLIBC_LOG(LOG_ERR, "disk count does not meet the RAID level's limits.");
                return 0;
            }
            continue;
        }
        RAID_INFO *raid = ArrayByPath(space, g->pTarget->szMdPath);
        if (!raid) {
            continue;
        }
        SPACE_DISK_LIMIT limit = {};
        // These limits count disks to add, unlike the whole-array ones above: repairing a degraded
        // array with one member missing takes exactly 1.
        if (!VEXOSpaceIsRaidCanDo(task, raid, &limit)) {
            VLIBC_LOG(LOG_ERR, "RAID [%s] can NOT be [%d]", raid->szDevPath, task);
            return 0;
        }
        if (VEXOSpaceDiskCheckLimit(g->pDisks, &limit) != 0) {
            VLIBC_LOG(LOG_ERR, "disk size or count is not enough.");
            return 0;
        }
    }
    return 1;
}
VLIBC_CATCH_ALL(0)

extern "C" int VEXOSpaceTaskCheck(SPACE_TASK task, const SPACE_RAID_TASK *pTask) {
    if (!pTask || !pTask->pSpace) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return 0;
    }
    const int type = pTask->pSpace->deviceType;
    // Custom RAID without groups goes on to the flat check, which needs a filled pDisks.
    if ((type == SPACE_DEVICE_CUSTOM_RAID && pTask->pDiskGroups) || type == SPACE_DEVICE_MULTI_RAID) {
        return SpaceTaskCheckGroups(task, pTask);
    }
    return SpaceTaskCheckDisks(task, pTask);
}
