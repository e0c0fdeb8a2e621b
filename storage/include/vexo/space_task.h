// Space tasks carried out on a space's md arrays, and the services beside them.
#ifndef VEXO_SPACE_TASK_H
#define VEXO_SPACE_TASK_H

#include <stdint.h>

#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_block.h"
#include "vexo/space_partition.h"
#include "vexo/space_raid_action.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// The checks' code for an offered disk that a space uses already (a task the
// space cannot do is 0xD900, VLIBC_E_NOTSUPPORTED).
#define VEXO_SPACE_E_DISK_IN_USE 0xDA00

// Stages of the progress a space task reports.
enum {
    SPACE_PROGRESS_PHASE1_DONE = 4,    // the arrays of the first phase are handled
    SPACE_PROGRESS_PHASE2_DONE = 5,    // those of the second phase; also: a migration re-creates this array
    SPACE_PROGRESS_VOLUME_BEGIN = 8,   // a migration on a space that carries a volume begins
    SPACE_PROGRESS_VOLUME_END = 9,     // ... and ends
    SPACE_PROGRESS_MIGRATE_BEGIN = 10,  // a migration begins on the space of this reference path
    SPACE_PROGRESS_MIGRATE_END = 11,    // ... and ends
};

// What a progress callback receives; valid only during the call.
typedef struct SPACE_PROGRESS {
    int32_t stage;          // SPACE_PROGRESS_
    VLIBC_SZLIST *pPaths;   // md device paths or disk paths, by stage
    SPACE_INFO *pSpace;     // or null
} SPACE_PROGRESS;

typedef void (*SPACE_PROGRESS_CB)(SPACE_PROGRESS *pProgress);

// Where the disks of a group go.
typedef struct SPACE_DISK_GROUP_TARGET {
    int32_t fNewRaid;    // set: the disks form a new array
    char szMdPath[64];   // otherwise: the existing array they join
} SPACE_DISK_GROUP_TARGET;

// The disks of a customised-RAID task, by array (a singly linked list).
typedef struct SPACE_DISK_GROUP {
    VLIBC_SZLIST *pDisks;
    SPACE_DISK_GROUP_TARGET *pTarget;
    struct SPACE_DISK_GROUP *pNext;
} SPACE_DISK_GROUP;

// The caller's description of one task.
typedef struct SPACE_RAID_TASK {
    SPACE_INFO *pSpace;           // the space acted on
    void *pReserved1;
    VLIBC_SZLIST *pDisks;         // the disks offered (device paths)
    void *pReserved2[3];
    SPACE_DISK_GROUP *pDiskGroups;  // customised-RAID spaces, or null
    SPACE_PROGRESS_CB pfnProgress;  // or null
} SPACE_RAID_TASK;

// The space super block of an array, from the first of its members (in the
// record's order) that has one; a member that cannot be read is passed by.
// 1 read, 0 none, -1 for a missing argument.
int VEXOSpaceRaidBlockGet(const RAID_INFO *pRaid, VEXO_BLOCK *pBlock);

// The address of szSymbol in a library opened at run time, or null.  The
// library (szLibPath, needed only then) is opened on the first symbol, with
// lazy binding and never to be unloaded, and its handle kept in *ppHandle; a
// symbol that cannot be found leaves a handle opened for it unkept.  Errors:
// 0x0D00 bad arguments, 0x0900 the library does not open, 0x8000 no such
// symbol (both logged).
void *VEXOSpaceLibSymbolGet(void **ppHandle, const char *szLibPath, const char *szSymbol);
// Drops the reference of a handle from VEXOSpaceLibSymbolGet; null allowed.
void VEXOSpaceLibClose(void *pHandle);

// Progress to the task's callback (nothing without one): {stage, paths, the
// task's space}; {stage, a list holding the disk path (empty for null), null};
// {stage, paths, null}.  0, or -1 when the list cannot be made (logged).
int SpaceProgressSend(const SPACE_RAID_TASK *pTask, int stage, VLIBC_SZLIST *pPaths);
int SpaceProgressSendDisk(const SPACE_RAID_TASK *pTask, int stage, const char *szDiskPath);
int SpaceProgressSendRaw(const SPACE_RAID_TASK *pTask, int stage, VLIBC_SZLIST *pPaths);

// Adds the devices, in order, to the action's array, then updates the super
// blocks of the space's disks with the task's disks (every disk of every group
// when the task has groups).  0, or -1 at the first device that is refused; a
// failed super-block update is only logged.
int VEXOSpaceRaidAddDisk(const SPACE_RAID_TASK *pTask, const SPACE_RAID_ACTION *pAction,
                         const VLIBC_SZLIST *pDevices);

// 1 when the task may be done on the task's space with the disks offered,
// else 0: customised RAID with disk groups and multiple RAID are judged per
// group, every other space by its offered disks.
int VEXOSpaceTaskCheck(SPACE_TASK task, const SPACE_RAID_TASK *pTask);
// Per group: no disk in use; a group for a new array within the disk counts
// of the level of the space's first array; a group for an existing array
// within what the array's can-do test allows.  1 or 0.
int SpaceTaskCheckGroups(SPACE_TASK task, const SPACE_RAID_TASK *pTask);
// The offered disks: none in use (VEXO_SPACE_E_DISK_IN_USE), large enough,
// a task the space can do (0xD900), within the task's disk counts.  1 or 0.
int SpaceTaskCheckDisks(SPACE_TASK task, const SPACE_RAID_TASK *pTask);

// Prepares the disks for the space's kind: the data partitions of a space of
// arrays (on the unit's layout, for the array and its level when given), the
// partitions of an SSD cache.  The partitions' device paths in a new list in
// *ppDevices (null for other kinds of space).  0, or -1 with no list.
int VEXOSpaceTaskDiskInit(const SPACE_INFO *pSpace, VLIBC_SZLIST *pDisks, RAID_INFO *pRaid,
                          VLIBC_SZLIST **ppDevices);

// Expands an FXR space by the data-partition plan: the RAID actions decided
// for it run in two phases (repairs and RAID 1 changes, waited for; then new
// arrays and added disks), progress 4 and 5 go to the callback, and the space
// map is rewritten.  0, or -1 at the first action that fails (what was done
// stays).  A new array is made at the first md path free at its creation,
// which then stands in its action.
int VEXOSpaceRaidTaskRun(SPACE_RAID_TASK *pTask, SPACE_PARTITION *pPlan);

#ifdef __cplusplus
}
#endif

#endif
