// Whether a space can do a space task, and with how many disks.
#include "vexo/space.h"
#include "vexo/space_delete.h"
#include "vexo/space_raid_action.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_can_do");

namespace {

// Tasks the checks tell apart.
enum : SPACE_TASK {
    kTaskAlways = 3,  // a hybrid space accepts it without condition
    kTaskRaid = 6,    // a task on a normal RAID 1, 5 or 6 array without disk counts
    kTaskRaid56 = 21,
};

// No upper limit on the disk count.
constexpr int32_t kNoMax = 9999;

void SetLimit(SPACE_DISK_LIMIT *pLimit, int32_t maxDisks, int32_t minDisks) {
    if (pLimit) {
        pLimit->maxDisks = maxDisks;
        pLimit->minDisks = minDisks;
    }
}

// 1 as soon as an array of the space can do the task (the limit filled by that array's test), else 0.
int AnyRaidCanDo(SPACE_TASK task, const SPACE_INFO &space, SPACE_DISK_LIMIT *pLimit) {
    for (const RAID_LIST *node = space.pRaidList; node; node = node->pNext) {
        if (node->pInfo && VEXOSpaceIsRaidCanDo(task, node->pInfo, pLimit) == 1) {
            return 1;
        }
    }
    return 0;
}

// A hybrid (FXR) space.
int FxrCanDo(SPACE_TASK task, const SPACE_INFO &space, SPACE_DISK_LIMIT *pLimit) {
    if (VEXOSpaceIsFailed(&space) || !space.pRaidList) {
        return 0;
    }
    int32_t missing = 0;  // the most disks any array lacks
    for (const RAID_LIST *node = space.pRaidList; node; node = node->pNext) {
        if (node->pInfo && node->pInfo->raidDisks - node->pInfo->activeDisks > missing) {
            missing = node->pInfo->raidDisks - node->pInfo->activeDisks;
        }
    }
    const int32_t flags = space.status.flags;
    switch (task) {
    case kTaskAlways:
        return 1;
    case SPACE_TASK_REPAIR:
        if ((flags & SPACE_FLAG_DEGRADED) == 0) {
            return 0;
        }
        SetLimit(pLimit, missing, 1);
        return 1;
    case SPACE_TASK_EXPAND:
        if (flags != 0) {
            return 0;
        }
        SetLimit(pLimit, kNoMax, 1);
        return 1;
    case kTaskRaid56:
        return flags == 0 ? AnyRaidCanDo(task, space, nullptr) : 0;
    default:
        return 0;
    }
}

// A customised RAID or an old-style expansion-unit RAID space.
int CustomCanDo(SPACE_TASK task, const SPACE_INFO &space, SPACE_DISK_LIMIT *pLimit) {
    if (!space.pRaidList || VEXOSpaceIsFailed(&space) ||
        space.status.flags != (task == SPACE_TASK_REPAIR ? SPACE_FLAG_DEGRADED : 0)) {
        return 0;
    }
    return AnyRaidCanDo(task, space, pLimit);
}

// An expansion-unit RAID space whose md numbers go up to 100.
int MixedCanDo(SPACE_TASK task, const SPACE_INFO &space, SPACE_DISK_LIMIT *pLimit) {
    if (!space.pRaidList) {
        return 0;
    }
    const int32_t flags = space.status.flags;
    switch (task) {
    case SPACE_TASK_EXPAND:
    case kTaskRaid:
        if (flags != 0 || !AnyRaidCanDo(task, space, nullptr)) {
            return 0;
        }
        SetLimit(pLimit, kNoMax, task == SPACE_TASK_EXPAND ? 1 : kNoMax);
        return 1;
    case SPACE_TASK_REPAIR: {
        if (VEXOSpaceIsFailed(&space)) {
            return 0;
        }
        bool passed = false;
        int32_t sum = 0;  // the disks every array that can be repaired takes at most
        for (const RAID_LIST *node = space.pRaidList; node; node = node->pNext) {
            SPACE_DISK_LIMIT one{};
            if (node->pInfo && VEXOSpaceIsRaidCanDo(task, node->pInfo, &one) == 1) {
                passed = true;
                sum += one.maxDisks;
            }
        }
        if (!passed) {
            return 0;
        }
        SetLimit(pLimit, sum, 1);
        return 1;
    }
    default:
        return 0;
    }
}

// A space of several arrays under a volume group.
int MultiCanDo(SPACE_TASK task, const SPACE_INFO &space, SPACE_DISK_LIMIT *pLimit) {
    if (!space.pRaidList || VEXOSpaceIsFailed(&space)) {
        return 0;
    }
    const int32_t flags = space.status.flags;
    switch (task) {
    case SPACE_TASK_REPAIR:
        if (flags != SPACE_FLAG_DEGRADED) {
            return 0;
        }
        break;
    case SPACE_TASK_EXPAND:
    case kTaskRaid56:
        if (flags != 0) {
            return 0;
        }
        break;
    case kTaskRaid:
        break;
    default:
        return 0;
    }
    return AnyRaidCanDo(task, space, pLimit);
}

}  // namespace

extern "C" int VEXOSpaceCanDo(SPACE_TASK task, SPACE_INFO *pSpace, SPACE_DISK_LIMIT *pLimit) {
    if (!pSpace) {
        VLIBC_LOG(LOG_ERR, "Bad parameters for task: %d", task);
        return -1;
    }
    switch (pSpace->deviceType) {
    case SPACE_DEVICE_FXR:
        return FxrCanDo(task, *pSpace, pLimit);
    case SPACE_DEVICE_CUSTOM_RAID:
    case SPACE_DEVICE_EUNIT_RAID:
        return CustomCanDo(task, *pSpace, pLimit);
    case SPACE_DEVICE_EUNIT_MIXED:
        return MixedCanDo(task, *pSpace, pLimit);
    case SPACE_DEVICE_MULTI_RAID:
        return MultiCanDo(task, *pSpace, pLimit);
    default:  // a single disk, or a kind the checks do not know
        return 0;
    }
}
