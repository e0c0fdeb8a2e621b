// Taking a space down (its virtual-space layers, its HA layer, its logical
// volume or its whole volume group, its md arrays and its super blocks), and
// the questions asked before a space task: can the space do the task and with
// how many disks, are the offered disks within those bounds, are they free,
// and do they span several enclosures.
#ifndef VEXO_SPACE_DELETE_H
#define VEXO_SPACE_DELETE_H

#include "vexo/space.h"
#include "vexo/space_raid_action.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- deletion.  A deletion stops at the first hard failure and leaves the
// space half taken down; the space map is rewritten only after a success.
// Failures of the HA layer, the data-scrubbing marker, the super blocks, the
// map file and the pool metadata are only logged.

// Deletes the space of the record.  0, or -1.
int VEXOSpaceDelete(SPACE_INFO *pSpace);
// Deletes the space whose space path is szSpacePath; a path that names no
// space is success.  0, or -1.
int VEXOSpaceDeleteByPath(const char *szSpacePath);
// Removes the logical volume of a space inside the storage pool szVgPath
// under the volume-group lock, and its entry in the pool metadata.  A failed
// lvremove is cleaned up by hand (its /dev node and its device-mapper node).
// 0, or -1 when an argument is missing or the lock cannot be had.
int VEXOSpacePoolLvDelete(const char *szVgPath, SPACE_INFO *pSpace);

// --- checks before a space task

// 1 when the space can do the task, 0 when it cannot, -1 for a null space.
// *pLimit (may be null) gets the disk counts the task takes where the space's
// kind gives them.
int VEXOSpaceCanDo(SPACE_TASK task, SPACE_INFO *pSpace, SPACE_DISK_LIMIT *pLimit);
// 0 when the number of disks of the list (null: none) that can be read and
// are at least the limit's size is within its counts, else -1 (also for a
// null limit).
int VEXOSpaceDiskCheckLimit(const VLIBC_SZLIST *pDisks, const SPACE_DISK_LIMIT *pLimit);
// 1 when one of the disks belongs to a volume, an iSCSI target space or a
// storage pool; 0 when none does (also for a null list); -1 when the spaces
// cannot be read.
int VEXOSpaceDiskIsInUse(const VLIBC_SZLIST *pDisks);
// 1 when the disks span more than one enclosure, else 0 (also when that
// cannot be told).
int VEXOSpaceIsCrossEbox(const VLIBC_SZLIST *pDisks);

#ifdef __cplusplus
}
#endif

#endif
