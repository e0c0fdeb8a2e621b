// The planned data partitions of a space: one element per partition number,
// with its size and the disks that carry it, so that the partitions of one
// number on several disks can form one md array.
//
// Before a space is built or grown every disk that takes part gets data
// partitions behind its system partitions.  A hybrid (FXR) space on disks of
// unequal size has the free room of its disks cut into slices: each pass takes
// the smallest room left on the disks still in play, makes a logical partition
// of that size on all of them and goes on with the rest, so that the larger
// disks get further partitions that pair up with each other.  All sizes are in
// 512-byte sectors.
#ifndef VEXO_SPACE_PARTITION_H
#define VEXO_SPACE_PARTITION_H

#include <stdint.h>

#include "vexo/raid.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// The partition number of an element whose disks are used whole.
#define SPACE_PARTITION_WHOLE_DISK (-1)

// One planned data-partition number (a singly linked list, appended at the end).
typedef struct SPACE_PARTITION {
    int32_t num;          // 3: the one primary data partition; 5 and up: logical; -1: whole disks
    uint64_t ullSize;     // sectors
    VLIBC_SZLIST *pDisks; // the disks' device paths, as given (/dev/sda)
    struct SPACE_PARTITION *pNext;
} SPACE_PARTITION;

typedef struct SPACE_INFO SPACE_INFO;  // a storage space (vexo/space.h)

// How the data of a disk is laid out.
typedef int32_t SPACE_DATA_LAYOUT;
enum {
    SPACE_DATA_LAYOUT_PRIMARY = 1,     // one data partition 3 up to the end of the disk
    SPACE_DATA_LAYOUT_LOGICAL = 2,     // logical partitions 5 and up in an extended partition 3
    SPACE_DATA_LAYOUT_WHOLE_DISK = 3,  // none: the disks themselves are the array members
};

// One disk of a size table (an array, one element per disk).
typedef struct SPACE_DISK_SIZE {
    char szName[32];      // the disk's path as given
    uint64_t ullSize;     // the disk's size, lowered to the HA library's partition size while HA runs
    uint64_t ullAligned;  // the size rounded down to a multiple of 32
    uint64_t ullUnalloc;  // the aligned size less the layout's reserve (0 when the disk is smaller);
                          // the plan then puts the room behind the disk's last data partition here
} SPACE_DISK_SIZE;

// Parts of the reserve of VEXOSpaceDiskReservedSizeGet.
enum {
    SPACE_RESERVED_LOGICAL_GAP = 1,  // the 16096 sectors in front of a logical partition
    SPACE_RESERVED_LAYOUT = 2,       // the sectors in front of the data area of the layout version
    SPACE_RESERVED_ALIGN = 4,        // the disk size modulo 32
};
#define SPACE_LOGICAL_GAP_SECTORS 16096ULL

typedef struct SPACE_RESERVED_REQUEST {
    int32_t flags;         // SPACE_RESERVED_ bits
    uint64_t ullDiskSize;  // SPACE_RESERVED_ALIGN
    const int *pVersion;   // the layout version; null: the unit's
} SPACE_RESERVED_REQUEST;

// What VEXOSpaceDiskInit prepares.
typedef struct SPACE_DISK_INIT {
    int32_t redundancy;       // FXR redundancy of a new space (1 or 2)
    int32_t devType;          // the space's device type
    VLIBC_SZLIST *pDisks;     // the disks (device paths)
    int32_t layoutFromDisks;  // non-zero: the layout version the disks carry, else the unit's
    SPACE_INFO *pSpace;       // the space being grown; null for a new space
    RAID_INFO *pRaid;         // the array the disks go to, or null
    int32_t *pRaidLevel;      // the level bit of the array (layouts 1 and 3)
} SPACE_DISK_INIT;

// The input of the free-room slicing.
typedef struct SPACE_FREE_PLAN_REQUEST {
    int32_t firstNum;    // the number of the first new partition
    int32_t redundancy;  // FXR redundancy: 1 or 2
    int32_t cSpaceDisk;
    int32_t cNewDisk;
    SPACE_DISK_SIZE *pSpaceDisks;
    SPACE_DISK_SIZE *pNewDisks;
    SPACE_PARTITION **ppResult;  // the new elements are appended here
} SPACE_FREE_PLAN_REQUEST;

// One existing data partition of a space.
typedef struct SPACE_DATA_PARTITION {
    int32_t num;
    uint64_t ullStart;
    uint64_t ullEnd;  // start + size - 1
    uint64_t ullSize;
} SPACE_DATA_PARTITION;

// A zeroed element with an empty disk list, or null (logged).
SPACE_PARTITION *VEXOSpacePartitionAlloc(void);
// Appends the element at the end of the list.  0, or -1 (0x0D00).
int VEXOSpacePartitionPush(SPACE_PARTITION **ppList, SPACE_PARTITION *pPart);

// The distinct disks of a space, sorted: the disk of a single-disk space, else
// the disk of every member of every array.  The number of disks in the list
// (pushed into *ppList, which may be replaced), or -1.
int VEXOSpaceDiskEnum(const SPACE_INFO *pSpace, VLIBC_SZLIST **ppList);
// The reserved sectors the request's flags ask for; 0 on failure.
uint64_t VEXOSpaceDiskReservedSizeGet(const SPACE_RESERVED_REQUEST *pReq);
// The size table of the disks (a new array for free() in *ppSizes, which must
// hold null), by the layout version (null: the unit's).  The number of disks,
// or -1.
int VEXOSpaceDiskSizeEnum(const VLIBC_SZLIST *pDisks, const int *pVersion, SPACE_DISK_SIZE **ppSizes);
// The data layout of a space's device type (and of the array for device type 5).  0, or -1.
int VEXOSpaceDiskDataPartitionTypeGet(int devType, const RAID_INFO *pRaid, SPACE_DATA_LAYOUT *pLayout);
// The existing data partitions of a space, one per array (a new array for
// free() in *ppParts, slot 0 partition 3 or 5, slot n partition n + 5).  Their
// number, or -1.
int VEXOSpaceDiskDataPartitionLayoutGet(const SPACE_INFO *pSpace, SPACE_DATA_PARTITION **ppParts);
// Plans the data partitions of the request's disks: 0 with the plan in
// *ppPlan and its layout, or -1.
int VEXOSpaceDiskDataPartitionPlan(const SPACE_DISK_INIT *pInit, SPACE_PARTITION **ppPlan, SPACE_DATA_LAYOUT *pLayout);
// Slices the free room of the disks into partitions (see the top of this file)
// appended to *pReq->ppResult.  0, or -1.
int SpaceDataPartitionPlanFree(const SPACE_FREE_PLAN_REQUEST *pReq);
// Deletes the data partitions of the disks of this one element.  0, or -1.
int VEXOSpaceDiskDataPartitionClean(const SPACE_PARTITION *pPart);
// Creates the plan's partitions by its layout: partition 3, or the logical
// partitions up to number 15.  0, or -1 at the first disk that fails (what was
// created stays).
int VEXOSpaceDiskDataPartitionCreate(SPACE_DATA_LAYOUT layout, const SPACE_PARTITION *pPlan);
// Plans, gives the disks their system partitions (but for whole disks) and
// creates the data partitions; hands out the partitions' device paths (a new
// list) and the plan when asked.  0, or -1.
int VEXOSpaceDiskInit(const SPACE_DISK_INIT *pInit, VLIBC_SZLIST **ppDevices, SPACE_PARTITION **ppPlan);

// Pushes one device path per disk of every element, in order, into *ppList
// (which may be replaced): the disk itself for partition -1, else the path of
// that partition of the disk.  0, or -1 for bad parameters (logged) or a path
// that cannot be formed or is longer than 15 characters (what was pushed stays).
int VEXOSpacePartitionDump2List(const SPACE_PARTITION *pPlan, VLIBC_SZLIST **ppList);
// Frees a plan with each element's disk list; null allowed.
void VEXOSpacePartitionListFree(SPACE_PARTITION *pPlan);

#ifdef __cplusplus
}
#endif

#endif
