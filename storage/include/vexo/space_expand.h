// Growing a space: a new md array added to its volume group, a RAID 1 array
// migrated to RAID 5 so that it can take more disks, and the size rules that
// decide beforehand whether offered disks are large enough.
#ifndef VEXO_SPACE_EXPAND_H
#define VEXO_SPACE_EXPAND_H

#include <stdint.h>

#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_raid_action.h"
#include "vexo/space_task.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// A RAID 1 to RAID 5 migration.
typedef struct SPACE_MIGRATE_RAID1_TO_5 {
    SPACE_INFO *pSpace;
    RAID_INFO *pRaid;              // the RAID 1 as it runs now
    const char *szFirstMember;     // the device path of its first member
    const char *szDisk;            // the partition that becomes the second device
    SPACE_PROGRESS_CB pfnProgress;  // or null
} SPACE_MIGRATE_RAID1_TO_5;

// What VEXOSpaceMinimalDiskSizeGet measures.
typedef struct SPACE_MIN_SIZE_REQUEST {
    SPACE_INFO *pSpace;
    const char *szMdPath;  // or null: only the array of this path counts
    int32_t *pVersion;     // the partition layout version
} SPACE_MIN_SIZE_REQUEST;

// Creates an array of the devices at szMdPath (a full initial sync, the
// metadata version of the space's first array), makes it a physical volume of
// the space's group, brings the super blocks up to date, and but for a
// storage pool stretches the logical volume "lv" over the new room.  0, or -1
// (an array that is not active at once is removed again; later steps are not
// undone).
int VEXOSpaceExpandByCreateRaid(SPACE_INFO *pSpace, const char *szMdPath, uint32_t level,
                                const VLIBC_SZLIST *pDevices);

// Re-creates the RAID 1 over its first member and the disk, waits for its
// sync and changes its level to RAID 5, under the volume-group lock with the
// group deactivated; the super blocks (and, for a customised RAID without a
// group, the virtual-space layers) then carry the array's new UUID.  Progress
// 8, 10, 5, 11 and 9 go to the callback.  0 or -1.
int VEXOSpaceMigrateRaid1To5(const SPACE_MIGRATE_RAID1_TO_5 *pReq);
// Sends {stage, a list holding the path (empty for null), the request's space}
// to the request's callback when it has one.  0, or -1 (logged) when the list
// cannot be made.
int SpaceMigrateProgressSend(const SPACE_MIGRATE_RAID1_TO_5 *pReq, int stage, const char *szPath);

// The smallest disk size in bytes that the space needs (0: no bound) into
// *pullBytes.  0, or -1 (0x0D00 for a missing request or space).
int VEXOSpaceMinimalDiskSizeGet(const SPACE_MIN_SIZE_REQUEST *pReq, uint64_t *pullBytes);
// 0 when every disk is large enough for the task on the space (an expansion
// of an FXR space also takes a disk exactly as large as one of the space's),
// 1 when one is too small, -1 on failure (0x0D00 for missing arguments).
int VEXOSpaceDiskIsSizeEnoughForAction(SPACE_TASK task, SPACE_INFO *pSpace, const VLIBC_SZLIST *pDisks);

#ifdef __cplusplus
}
#endif

#endif
