// The system partitions of the disks of a storage space.
//
// Every internal disk carries partition 1, a member of the system array
// /dev/md0, and partition 2, a member of the swap array /dev/md1 (on units
// with RAID support).  Before a disk receives data partitions it must carry
// them: a disk without them gets them created and, when it is internal,
// joined to both arrays; an internal member that dropped out of an array is
// joined again.
#ifndef VEXO_SPACE_SYS_PARTITION_H
#define VEXO_SPACE_SYS_PARTITION_H

#include "vexo/disk.h"
#include "vexo/raid.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// Handles each listed disk in order.  On RAID units the system arrays are
// first grown to the unit's maximum disk count (a failure is only logged).
// 0 when every disk was handled; -1 at the first disk that failed (the disks
// before it keep what was done).
int VEXOSpaceDiskSysPartitionCreateJoin(const VLIBC_SZLIST *pDisks);
// Deletes every partition of the disk and creates partitions 1 and 2 by the
// unit's layout.  0, or -1.
int SpaceDiskSysPartitionCreate(const char *szDiskPath);
// Units without RAID support: partitions 1 and 2 for a disk that does not
// hold the running system (whose partition 1 is the system device).  0, or -1.
int SpaceDiskSysPartitionCreateNoRaid(const char *szDiskPath, const DISK_PATH_INFO *pInfo,
                                      const RAID_SYSTEM_INFO *pSystem);
// Units with RAID support: a disk in neither system array gets its system
// partitions (an internal disk joins both arrays, an expansion-unit disk
// none); an internal member in a bad state gets its missing partitions added
// back.  A disk whose membership cannot be read fails.  0, or -1.
int SpaceDiskSysPartitionJoin(const char *szDiskPath, const DISK_PATH_INFO *pInfo, const RAID_SYSTEM_INFO *pSystem);

#ifdef __cplusplus
}
#endif

#endif
