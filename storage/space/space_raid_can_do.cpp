// Whether a space task can be done on one md array, with the disk counts it
// takes, and the disk-count limits of each RAID level.
#include "vexo/space_raid_action.h"
#include "vlibc/impl/unit.h"

// Decides from one array's record whether a task may run on it and how many disks it would take.
// VEXOSpaceIsRaidCanDo first turns away arrays that are syncing, hold members flagged as error or
// spare slot, or are degraded with a task other than repair; Judge then picks a verdict from task,
// level and disk counts. SpaceRaidLevelDiskLimitGet stands apart and gives the bounds for a level
// as a whole, not for disks to be added. No state is kept between calls.
VLIBC_UNIT("space_raid_can_do");

namespace {

constexpr int32_t kNoLimit = 9999;

bool HasMember(const RAID_INFO &raid, int statusMask) {
    for (const RAID_DISK_LIST *d = raid.pDisks; d; d = d->pNext) {
        if (d->status & statusMask) {
            return true;
        }
    }
    return false;
}

int InSync(const RAID_INFO &raid) {
    int n = 0;
    for (const RAID_DISK_LIST *d = raid.pDisks; d; d = d->pNext) {
        n += (d->status & RAID_DISK_IN_SYNC) ? 1 : 0;
    }
    return n;
}

struct Verdict {
    bool can;
    int32_t maxDisks;
    int32_t minDisks;
};

// The table of tasks; a failed condition gives 0 disks either way unless the task says otherwise.
Verdict Judge(SPACE_TASK task, const RAID_INFO &raid) {
    const bool normal = raid.status == RAID_STATUS_NORMAL;
    const int designed = raid.raidDisks;
    const uint32_t level = raid.level;
    switch (task) {
    case SPACE_TASK_REPAIR: {
        // Members that are not in sync count as missing: 4 designed with 3 in sync gives 1, so
        // exactly one disk is taken. A refusal still reports this number as the maximum, with a
        // minimum of 0.
        const int missing = designed - InSync(raid);
        if (raid.status == RAID_STATUS_DEGRADED && missing > 0) {
            return {true, missing, 1};
        }
        return {false, missing, 0};
    }
    case SPACE_TASK_EXPAND:
        if ((level == RAID_LEVEL_5 || level == RAID_LEVEL_6 || level == RAID_LEVEL_LINEAR) && normal) {
            return {true, kNoLimit, 1};
        }
        break;
    case 6:
        if (level != RAID_LEVEL_0 && level != RAID_LEVEL_10 && level != RAID_LEVEL_LINEAR && normal) {
            return {true, 0, 0};
        }
        break;
    case SPACE_TASK_BASIC_TO_RAID1:
        if (level == RAID_LEVEL_1 && designed == 1) {
            return {true, 3, 1};
        }
        break;
    case SPACE_TASK_RAID1_TO_RAID5:
        if (level == RAID_LEVEL_1) {
            // Tops the array up to three members: one disk needs 2 more, two need 1, three or more
            // need none.
            return {true, kNoLimit, designed <= 2 ? 3 - designed : 0};
        }
        break;
    case 9:
        if (level == RAID_LEVEL_5) {
            return {true, kNoLimit, HasMember(raid, RAID_DISK_SPARE) ? 0 : 1};
        }
        break;
    case 10:
        // Four members is the ceiling, so 2 disks leave room for 2 more and 3 for 1; at 4 the task
        // is refused.
        if (level == RAID_LEVEL_1 && designed >= 2 && 4 - designed > 0) {
            return {true, 4 - designed, 1};
        }
        return {false, 4 - designed, 0};
    case 11:
        if (level == RAID_LEVEL_1) {
            return {true, kNoLimit, 4 - designed};
        }
        if (level == RAID_LEVEL_5 && raid.spareDisks == 0) {
            return {true, 1, 1};
        }
        break;
    case 21:
        if ((level == RAID_LEVEL_5 || level == RAID_LEVEL_6) && normal) {
            return {true, 0, 0};
        }
        break;
    default:
        VLIBC_LOG(LOG_ERR, "Bad parameters: task: %d", task);
        break;
    }
    return {false, 0, 0};
}

}  // namespace

extern "C" int VEXOSpaceIsRaidCanDo(SPACE_TASK task, const RAID_INFO *pRaid, SPACE_DISK_LIMIT *pLimit) {
    if (!pRaid) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return 0;
    }
    // Leaves before the limits are written, so after this refusal the caller's struct holds what
    // it held before.
    if (pRaid->syncStatus.state != RAID_SYNC_NONE || HasMember(*pRaid, RAID_DISK_ERROR | RAID_DISK_SPARE_SLOT) ||
        (task != SPACE_TASK_REPAIR && pRaid->status == RAID_STATUS_DEGRADED)) {
        return 0;
    }
    const Verdict v = Judge(task, *pRaid);
    // Written for a refusal by Judge as well, so the return value, not the limits, tells whether
    // the task may run.
    if (pLimit) {
        pLimit->maxDisks = v.maxDisks;
        pLimit->minDisks = v.minDisks;
        pLimit->ullMinSize = pRaid->ullComponentSize;
    }
    return v.can ? 1 : 0;
}

extern "C" void SpaceRaidLevelDiskLimitGet(uint32_t level, SPACE_DISK_LIMIT *pLimit) {
    if (!pLimit) {
        return;
    }
    // Only RAID 1 replaces this value below; the caller's ullMinSize is left untouched.
    pLimit->maxDisks = -1;
    switch (level) {
    case RAID_LEVEL_0:
    case RAID_LEVEL_LINEAR:
        pLimit->minDisks = 2;
        break;
    case RAID_LEVEL_1:
        pLimit->maxDisks = 4;
        pLimit->minDisks = 1;
        break;
    case RAID_LEVEL_5:
        pLimit->minDisks = 3;
        break;
    case RAID_LEVEL_6:
    case RAID_LEVEL_10:
        pLimit->minDisks = 4;
        break;
    default:
        pLimit->minDisks = 0;
        break;
    }
}
