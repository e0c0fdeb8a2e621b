// The RAID actions that put new disks into a hybrid (FXR) space: per planned
// partition number, a new array, a repair, an expansion or a RAID 1 migration.
#include <memory>

#include "vexo/disk.h"
#include "vexo/space_raid_action.h"
#include "vexo/space_unused.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Turns a plan, one element per partition number with its new disks, into a list of RAID actions
// for an FXR space; nothing is carried out here. Each element is matched with the array of the
// same partition number: without one a new array is planned, otherwise the array's status and
// level choose between repair, RAID 1 migration and expansion. Steps on an existing array take the
// disks they use out of the element, so the next step sees what is left. Actions gather in a local
// list that reaches the caller only when the whole plan succeeds.
VLIBC_UNIT("space_raid_action");

namespace {

// Frees the whole chain behind the pointer, not just one action. An action still held by an
// ActionPtr has not been linked yet, so its chain is itself alone.
struct ActionFree {
    void operator()(SPACE_RAID_ACTION *p) const { VEXOSpaceRaidActionFree(p); }
};
using ActionPtr = std::unique_ptr<SPACE_RAID_ACTION, ActionFree>;

struct ListFree {
    void operator()(VLIBC_SZLIST *p) const { VLIBCSzListFree(p); }
};
using ActionListPtr = std::unique_ptr<VLIBC_SZLIST, ListFree>;

// An element without a disk list counts as having no disks.
int DiskCount(const SPACE_PARTITION &element) { return element.pDisks ? element.pDisks->nItem : 0; }

void LogActionAllocFailed(int partNum) {
    VLIBC_LOG(LOG_ERR, "Failed to search partition number in space RAID: part number = %d ", partNum);
}

// Adds partition partNum of a disk to the action's devices.
bool AddPartition(SPACE_RAID_ACTION *action, const char *disk, int partNum) {
    char path[64];
    if (VEXODiskDevicePartitionPathGet(disk, partNum, path, sizeof path) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get partition %d of %s", partNum, disk);
        return false;
    }
    return VLIBCSzListPush(&action->pDevices, path) >= 0;
}

// An action on an existing array for a plan element.
ActionPtr ArrayAction(const RAID_INFO &raid, const SPACE_PARTITION &element, int code) {
    // The device list starts empty and the caller fills it. The level is the array's present one,
    // even when the code asks for a migration to RAID 5.
    ActionPtr action(VEXOSpaceRaidActionAlloc());
    if (!action) {
        LogActionAllocFailed(element.num);
        return nullptr;
    }
    snprintf(action->szMdPath, sizeof action->szMdPath, "%.63s", raid.szDevPath);
    action->level = raid.level;
    action->action = code;
    action->ullSize = element.ullSize;
    return action;
}

// The minimal disk count of a new array of an FXR space; -1 (logged) for a redundancy it does not know.
int MinimalDisks(int redundancy) {
    // One redundant disk needs at least a two-disk RAID 1, two need the four disks of a RAID 6.
    if (redundancy == 1) {
        return 2;
    }
    if (redundancy == 2) {
        return 4;
    }
    VLIBC_LOG(LOG_ERR, "redundant disk count (%d) should be 1 or 2", redundancy);
    VLIBC_LOG(LOG_ERR, "Failed to get minimal disk for FXR");
    return -1;
}

// A new array for an element whose partition number no array of the space has.
bool DecideCreate(const SPACE_INFO &space, SPACE_PARTITION *element, SPACE_RAID_ACTION **result) {
    const int minimal = MinimalDisks(space.fxrRedundancy);
    if (minimal < 0) {
        return false;
    }
    const int disks = DiskCount(*element);
    // Too few disks is no error: the element is passed over without an action. With redundancy 2,
    // three disks end here.
    if (disks < minimal) {
        return true;
    }
    ActionPtr action(VEXOSpaceRaidActionAlloc());
    if (!action) {
        LogActionAllocFailed(element->num);
        return false;
    }
    ActionListPtr unused(VLIBCSzListAlloc(128));
    if (!unused) {
        VLIBC_LOG(LOG_ERR, "Failed to allocate list, errno=%X", VLIBCErrGet());
        return false;
    }
    // The call receives the address of the list pointer and may change it, so ownership is given
    // up before the call and taken back from paths afterwards, whatever the result.
    VLIBC_SZLIST *paths = unused.release();
    const int rc = VEXOSpacePathUnusedGet(SPACE_UNUSED_MD, 1, &paths);
    unused.reset(paths);
    if (rc != 0) {
        LogActionAllocFailed(element->num);
        return false;
    }
    if (unused->nItem < 1 || !*VLIBCSzListGet(unused.get(), 0)) {
        VLIBC_LOG(LOG_ERR, "Failed to get unused RAID Path");
        return false;
    }
    action->action = SPACE_ACTION_CREATE_RAID;
    snprintf(action->szMdPath, sizeof action->szMdPath, "%s", VLIBCSzListGet(unused.get(), 0));
    // The new array is built from the same partition number on each disk of the element.
    for (int i = 0; i < disks; ++i) {
        if (!AddPartition(action.get(), VLIBCSzListGet(element->pDisks, i), element->num)) {
            return false;
        }
    }
    if (space.fxrRedundancy == 2) {
        action->level = RAID_LEVEL_6;
    } else {
        // With redundancy 1, two disks make a RAID 1 and three or more a RAID 5.
        action->level = disks < 3 ? RAID_LEVEL_1 : RAID_LEVEL_5;
    }
    action->ullSize = element->ullSize;
    // The list takes ownership, hence the release; up to here an early return frees the action.
    SpaceRaidActionInsert(result, action.release());
    return true;
}

// A repair of a degraded array with the element's first disk, which leaves the element.
bool DecideRepair(const RAID_INFO &raid, SPACE_PARTITION *element, SPACE_RAID_ACTION **result) {
    ActionPtr action = ArrayAction(raid, *element, SPACE_TASK_REPAIR);
    if (!action || DiskCount(*element) < 1 ||
        !AddPartition(action.get(), VLIBCSzListGet(element->pDisks, 0), element->num)) {
        return false;
    }
    // Shifted only after the partition has been added, because the disk name is read from the
    // list. The second disk then becomes the first for the steps that follow.
    VLIBCSzListShift(element->pDisks);
    SpaceRaidActionInsert(result, action.release());
    return true;
}

// The actions for an element whose partition number the array has.
bool DecideExisting(const RAID_INFO &raid, SPACE_PARTITION *element, SPACE_RAID_ACTION **result) {
    // One crashed array makes the decision for the whole plan fail.
    if (raid.status == RAID_STATUS_CRASHED) {
        VLIBC_LOG(LOG_ERR, "RAID should not be crashed");
        return false;
    }
    if (raid.status == RAID_STATUS_DEGRADED) {
        // A degraded RAID 1 with several new disks goes straight to RAID 5 instead of being
        // repaired first. The migration takes at most one disk, so at least one is left to expand
        // with.
        if (raid.level == RAID_LEVEL_1 && DiskCount(*element) > 1) {
            return SpaceRaidActionDecideRaid1(&raid, element, result) == 0 &&
                   SpaceRaidActionDecideAddDisks(&raid, element, result) == 0;
        }
        // The repair uses one disk. A degraded RAID 5 with three new disks is repaired with the
        // first and expanded with the other two; with a single new disk the element is finished
        // here. A degraded array without a new disk is an error.
        if (!DecideRepair(raid, element, result)) {
            return false;
        }
        if (DiskCount(*element) == 0) {
            return true;
        }
    }
    switch (raid.level) {
    case RAID_LEVEL_5:
    case RAID_LEVEL_6:
        // Runs for an element without disks too; the action then lists no devices but still
        // carries the planned size.
        return SpaceRaidActionDecideAddDisks(&raid, element, result) == 0;
    case RAID_LEVEL_1:
        // The migration may use up the disks. A one-disk array given one disk becomes a two-disk
        // RAID 1 and is done; given three, it migrates with the first and expands with the other
        // two.
        if (SpaceRaidActionDecideRaid1(&raid, element, result) != 0) {
            return false;
        }
        return DiskCount(*element) == 0 || SpaceRaidActionDecideAddDisks(&raid, element, result) == 0;
    default:
        VLIBC_LOG(LOG_ERR, "FXR RAID should not contains RAID other than RAID 1/5/6");
        return false;
    }
}

}  // namespace

extern "C" SPACE_RAID_ACTION *VEXOSpaceRaidActionAlloc(void) {
    // Zeroed memory leaves pNext null, so a fresh action is a complete list of one.
    auto *action = static_cast<SPACE_RAID_ACTION *>(calloc(1, sizeof(SPACE_RAID_ACTION)));
    if (!action) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc space building object, errno=%m");
        return nullptr;
    }
    action->pDevices = VLIBCSzListAlloc(128);
    if (!action->pDevices) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc space building device, errno=0x%X", VLIBCErrGet());
        free(action);
        return nullptr;
    }
    return action;
}

extern "C" void VEXOSpaceRaidActionFree(SPACE_RAID_ACTION *pList) {
    while (pList) {
        // The link is read before its node is freed.
        SPACE_RAID_ACTION *next = pList->pNext;
        VLIBCSzListFree(pList->pDevices);
        free(pList);
        pList = next;
    }
}

extern "C" void SpaceRaidActionInsert(SPACE_RAID_ACTION **ppList, SPACE_RAID_ACTION *pAction) {
    if (!ppList || !pAction) {
        return;
    }
    if (!*ppList) {
        pAction->pNext = nullptr;
        *ppList = pAction;
        return;
    }
    // Later actions go right behind the head, so the list is not in order of insertion: inserting
    // A, B and C gives A, C, B.
    pAction->pNext = (*ppList)->pNext;
    (*ppList)->pNext = pAction;
}

// Picks the one disk that a RAID 1 migration works with. That is the element's first disk when the
// array has one member or misses its second, and otherwise the array's own second member, in which
// case the element keeps all its disks.
extern "C" int SpaceRaidActionDecideRaid1(const RAID_INFO *pRaid, SPACE_PARTITION *pElement,
                                          SPACE_RAID_ACTION **ppResult) try {
    if (!pRaid || !pElement || !ppResult || pRaid->level != RAID_LEVEL_1 || DiskCount(*pElement) < 1) {
        VLIBC_LOG(LOG_ERR, "Bad parameters: level:%d, number of disk: %d", pRaid ? int(pRaid->level) : -1,
                  pElement ? DiskCount(*pElement) : -1);
        return -1;
    }
    const int disks = DiskCount(*pElement);
    char chosen[128];
    bool takeFirst = false;
    int code = SPACE_TASK_RAID1_TO_RAID5;
    if (pRaid->raidDisks == 1) {
        code = disks == 1 ? SPACE_TASK_BASIC_TO_RAID1 : SPACE_TASK_RAID1_TO_RAID5;
        takeFirst = true;
    } else if (pRaid->raidDisks == 2) {
        const RAID_DISK_LIST *second = pRaid->pDisks ? pRaid->pDisks->pNext : nullptr;
        if (second) {
            // AddPartition expects a disk and adds the partition number itself, so the number is
            // taken off the member's path first.
            if (VEXODiskPartitionNumRemove(second->szDevPath, chosen, sizeof chosen) != 0) {
                return -1;
            }
        } else if (pRaid->status == RAID_STATUS_DEGRADED) {
            // A degraded two-disk array that lists just one member gets a new disk in place of the
            // missing one.
            takeFirst = true;
        } else {
            // An array that is not degraded should list both members, so its data contradicts
            // itself here.
            VLIBC_LOG(LOG_ERR, "illegal designed disk count: %d , only 1 disk has been seen", pRaid->raidDisks);
            return -1;
        }
    } else {
        VLIBC_LOG(LOG_ERR, "illegal designed disk count: %d ", pRaid->raidDisks);
        return -1;
    }
    if (takeFirst) {
        snprintf(chosen, sizeof chosen, "%s", VLIBCSzListGet(pElement->pDisks, 0));
    }
    ActionPtr action = ArrayAction(*pRaid, *pElement, code);
    if (!action || !AddPartition(action.get(), chosen, pElement->num)) {
        return -1;
    }
    // The disk leaves the element only after the action is complete; a failure before this point
    // leaves the element unchanged.
    if (takeFirst) {
        VLIBCSzListShift(pElement->pDisks);
    }
    SpaceRaidActionInsert(ppResult, action.release());
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int SpaceRaidActionDecideAddDisks(const RAID_INFO *pRaid, SPACE_PARTITION *pElement,
                                             SPACE_RAID_ACTION **ppResult) try {
    if (!pRaid || !pElement || !ppResult) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    ActionPtr action = ArrayAction(*pRaid, *pElement, SPACE_TASK_EXPAND);
    if (!action) {
        return -1;
    }
    for (int i = 0; i < DiskCount(*pElement); ++i) {
        if (!AddPartition(action.get(), VLIBCSzListGet(pElement->pDisks, i), pElement->num)) {
            return -1;
        }
    }
    // All disks now belong to the action. Emptying the list shows later steps that none are left;
    // a failure in the loop above returns with the list still full.
    if (pElement->pDisks) {
        VLIBCSzListRemoveAll(pElement->pDisks);
    }
    SpaceRaidActionInsert(ppResult, action.release());
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int VEXOSpaceRaidActionDecide(SPACE_TASK task, const SPACE_INFO *pSpace, SPACE_PARTITION *pPlan,
                                         SPACE_RAID_ACTION **ppResult) try {
    if (!pSpace || !pPlan || !ppResult) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    switch (pSpace->deviceType) {
    case SPACE_DEVICE_FXR:
        break;
    case SPACE_DEVICE_CUSTOM_RAID:
    case SPACE_DEVICE_MULTI_RAID:
        VLIBC_LOG(LOG_ERR, "Not support customize and Multiple RAID yet");
        return -1;
    case SPACE_DEVICE_SINGLE:
        VLIBC_LOG(LOG_ERR, "Single Disk Space can not decide RAID action");
        return -1;
    case SPACE_DEVICE_EUNIT_RAID:
    case SPACE_DEVICE_EUNIT_MIXED:
        VLIBC_LOG(LOG_ERR, "Not support old EBox RAID yet");
        return -1;
    // Device types not named above succeed without any decision, and *ppResult is not written.
    default:
        return 0;
    }
    // The task is only checked here and not passed on: whether an array is repaired or expanded
    // follows from its status and the disks planned for it.
    if (task != SPACE_TASK_REPAIR && task != SPACE_TASK_EXPAND) {
        VLIBC_LOG(LOG_ERR, "Not support task for sysdef RAID: %d", task);
        return -1;
    }
    SPACE_RAID_ACTION *decided = nullptr;
    // Frees the actions gathered so far when an element fails. On success the list is moved to
    // *ppResult and decided is null, which the free function takes as an empty list.
    vlibc::ScopeExit freeDecided([&] { VEXOSpaceRaidActionFree(decided); });
    for (SPACE_PARTITION *element = pPlan; element; element = element->pNext) {
        // The filter holds a pointer to the number, so it needs a variable that lives through the
        // search.
        int32_t num = element->num;
        RAID_FILTER filter = {};
        filter.pPartition = &num;
        RAID_INFO *raid = nullptr;
        const int found = VEXORaidListSearch(pSpace->pRaidList, &filter, &raid);
        if (found < 0) {
            LogActionAllocFailed(element->num);
            return -1;
        }
        // raid is used only for a positive result; 0 means that no array of the space has this
        // partition number yet.
        const bool ok = found == 0 ? DecideCreate(*pSpace, element, &decided)
                                   : DecideExisting(*raid, element, &decided);
        // Elements handled before the failing one have already given up their disks, so a plan is
        // not intact after an error.
        if (!ok) {
            return -1;
        }
    }
    *ppResult = std::exchange(decided, nullptr);
    return 0;
}
VLIBC_CATCH_ALL(-1)
