// RAID actions of a space: which md arrays to create, repair, grow or migrate
// when disks join a hybrid (FXR) space, whether a space task can be done on one
// array and with how many disks, and the disk-count limits of each RAID level.
#ifndef VEXO_SPACE_RAID_ACTION_H
#define VEXO_SPACE_RAID_ACTION_H

#include <stdint.h>

#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_partition.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// Space tasks; the actions use the same numbers.
typedef int32_t SPACE_TASK;
enum {
    SPACE_ACTION_CREATE_RAID = 1,   // a new array on an unused md device (action only)
    SPACE_TASK_REPAIR = 4,          // a disk into a degraded array
    SPACE_TASK_EXPAND = 5,          // disks into an array, which grows its device count
    SPACE_TASK_BASIC_TO_RAID1 = 7,  // a one-disk RAID 1 becomes a two-disk RAID 1
    SPACE_TASK_RAID1_TO_RAID5 = 8,  // a RAID 1 migrates to RAID 5
};

// One action (a singly linked list, zeroed at allocation).
typedef struct SPACE_RAID_ACTION {
    char szMdPath[64];       // /dev/md<N>
    uint32_t level;          // RAID_LEVEL_ bit
    int32_t action;          // SPACE_ACTION_CREATE_RAID or a SPACE_TASK_
    VLIBC_SZLIST *pDevices;  // the partitions to put into the array
    uint64_t ullSize;        // sectors of the plan element the action came from
    struct SPACE_RAID_ACTION *pNext;
} SPACE_RAID_ACTION;

// How many disks a task or level takes, and how large they must be.
typedef struct SPACE_DISK_LIMIT {
    int32_t maxDisks;   // -1 or 9999: no upper limit
    int32_t minDisks;   // -1: no lower limit
    uint64_t ullMinSize; // bytes, 0: any size
} SPACE_DISK_LIMIT;

// A zeroed action with an empty device list, or null (logged).
SPACE_RAID_ACTION *VEXOSpaceRaidActionAlloc(void);
// Frees every action of the list with its device list; null allowed.
void VEXOSpaceRaidActionFree(SPACE_RAID_ACTION *pList);
// The first action becomes the head, every later one goes right behind it:
// W, X, Y, Z inserted in that order read W, Z, Y, X.
void SpaceRaidActionInsert(SPACE_RAID_ACTION **ppList, SPACE_RAID_ACTION *pAction);

// The actions that put the disks of the plan into an FXR space for a repair
// or an expansion, in *ppResult (possibly none; the caller frees them).  The
// plan's elements lose the disks the actions take.  0, or -1 with no list
// (0x0D00 for missing arguments; any other failure is only logged).  A space
// of a device type outside 1 to 6 gives 0 and leaves *ppResult alone.
int VEXOSpaceRaidActionDecide(SPACE_TASK task, const SPACE_INFO *pSpace, SPACE_PARTITION *pPlan,
                              SPACE_RAID_ACTION **ppResult);
// One action that adds a disk to a RAID 1 (one disk to two, or RAID 1 to
// RAID 5), inserted into *ppResult.  0 or -1.
int SpaceRaidActionDecideRaid1(const RAID_INFO *pRaid, SPACE_PARTITION *pElement, SPACE_RAID_ACTION **ppResult);
// One expansion with all the element's disks, which leave the element.  0 or -1.
int SpaceRaidActionDecideAddDisks(const RAID_INFO *pRaid, SPACE_PARTITION *pElement, SPACE_RAID_ACTION **ppResult);

// 1 when the task can be done on the array, else 0; *pLimit (may be null)
// gets the disk counts and the component size whenever the task was judged.
int VEXOSpaceIsRaidCanDo(SPACE_TASK task, const RAID_INFO *pRaid, SPACE_DISK_LIMIT *pLimit);
// The disk counts a level allows (the size is left alone); null does nothing.
void SpaceRaidLevelDiskLimitGet(uint32_t level, SPACE_DISK_LIMIT *pLimit);

#ifdef __cplusplus
}
#endif

#endif
