// md RAID arrays as records: one RAID_INFO per array with its members,
// status, sizes and resynchronisation, lists of arrays and searches over
// them, the facts of a member's RAID superblock, and the state of a disk in
// the two system arrays (/dev/md0 the system, /dev/md1 the swap; /dev/md2 and
// up hold data), and the actions that change arrays through mdadm.
//
// The facts come from requests on the open array device (read-only), from
// /sys/block/md<N>/md/ and from the text of "/sbin/mdadm -E <device>".
// Failures return -1 (null, false) and set the error state: 0x0D00 bad
// argument, 0x0200 no memory, 0x0900 open, 0x0A00 read, VEXO_RAID_E_PATH not
// an md path, 0x0600 (VLIBC_E_NOOBJ) the array does not run, VEXO_RAID_E_NODISK
// an array without members, 0x8000 a kernel request or a match failed, 0x8100
// the system arrays cannot be read, VEXO_RAID_E_MEMBER a bad member folder.
// An array that does not run is never an error for the readers: they answer 0.
#ifndef VEXO_RAID_H
#define VEXO_RAID_H

#include <linux/major.h>  // MD_MAJOR, which <linux/raid/md_u.h> needs
#include <linux/raid/md_u.h>
#include <stdbool.h>
#include <stdint.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_RAID_E_NODISK 0x6100  // the array has no members
#define VEXO_RAID_E_MEMBER 0x9A00  // a member folder without "dev-"
#define VEXO_RAID_E_PATH 0xBE00    // a path that is not "/dev/md<N>"

// Level bits, in every record of the storage layers.
enum {
    RAID_LEVEL_0 = 1,
    RAID_LEVEL_1 = 2,
    RAID_LEVEL_5 = 4,
    RAID_LEVEL_6 = 8,
    RAID_LEVEL_10 = 16,
    RAID_LEVEL_LINEAR = 32,
};

// Array status.
enum {
    RAID_STATUS_NORMAL = 1,
    RAID_STATUS_DEGRADED = 2,
    RAID_STATUS_CRASHED = 4,
};

// Member status, one bit each so that masks select several.
enum {
    RAID_DISK_IN_SYNC = 1,
    RAID_DISK_FAULTY = 2,
    RAID_DISK_ERROR = 4,
    RAID_DISK_SPARE_SLOT = 8,   // a spare holding a slot: being rebuilt into the array
    RAID_DISK_SPARE = 16,       // a hot spare, no slot
    RAID_DISK_NOT_MEMBER = 32,  // the system-disk queries: not in the array
};

// The state of a disk in the system arrays.
enum {
    RAID_SYSTEM_DISK_NORMAL = 1,
    RAID_SYSTEM_DISK_ABNORMAL = 2,
    RAID_SYSTEM_DISK_NONE = RAID_DISK_NOT_MEMBER,
};

// Resynchronisation states.
enum {
    RAID_SYNC_NONE = 0,
    RAID_SYNC_RUNNING = 1,  // with progress
    RAID_SYNC_PENDING = 2,  // nothing done yet
};

typedef struct RAID_SYNC_STATUS {
    int32_t state;  // RAID_SYNC_
    uint64_t done;  // both in the kernel's units (sectors), as it gives them
    uint64_t total;
} RAID_SYNC_STATUS;

// One member of an array.
typedef struct RAID_DISK_LIST {
    char szDevPath[128];  // "/dev/<member name>"
    int32_t status;       // RAID_DISK_
    int32_t slot;         // position in the array, -1 for none
    struct RAID_DISK_LIST *pNext;
} RAID_DISK_LIST;

// One array, zeroed at allocation.
typedef struct RAID_INFO {
    int32_t mdNum;            // N of /dev/mdN
    char szDevPath[128];      // the path asked for
    char szUuid[64];          // empty unless a UUID query or the space map reader fills it
    uint32_t level;           // level bit, 0 for a kernel level without one
    int32_t majorVersion;     // metadata version
    int32_t minorVersion;
    int32_t status;           // RAID_STATUS_
    RAID_SYNC_STATUS syncStatus;
    uint64_t ullSize;           // bytes of the array device
    uint64_t ullComponentSize;  // bytes used on each member, 0 for RAID 0 and linear
    int32_t raidDisks;          // designed member count
    int32_t activeDisks;
    int32_t spareDisks;
    RAID_DISK_LIST *pDisks;  // owned; read from sysfs they come in reverse order of their names
} RAID_INFO;

// A list of arrays; the first node's refCount counts the space records that
// share the list (0 and 1 both mean one holder).
typedef struct RAID_LIST {
    RAID_INFO *pInfo;  // owned
    struct RAID_LIST *pNext;
    int32_t refCount;
} RAID_LIST;

enum {
    RAID_FILTER_KEY_MD = 1,    // the key is an md device path
    RAID_FILTER_KEY_DISK = 2,  // the key is a disk device path
};

// What VEXORaidListSearch looks for; a null field is no criterion.
typedef struct RAID_FILTER {
    char *szKey;
    int32_t *pSync;       // 0: no resynchronisation; 1: RAID 1, 5 or 6 resynchronising
    int32_t *pPartition;  // the partition number of the first member
    int32_t keyType;      // RAID_FILTER_KEY_
} RAID_FILTER;

// The facts of a member's RAID superblock (zeroed by the caller).
typedef struct RAID_SUPERBLOCK {
    int32_t majorVersion;
    int32_t minorVersion;
    char szUuid[64];
    char szMdPath[64];  // "/dev/md<N>"
    uint32_t level;     // level bit
    int32_t raidDevices;
    int32_t role;  // member number, -1 for a spare
    int32_t events;
} RAID_SUPERBLOCK;

typedef struct RAID_SYSTEM_INFO {
    RAID_INFO *pRoot;  // /dev/md0
    RAID_INFO *pSwap;  // /dev/md1
} RAID_SYSTEM_INFO;

// --- records

RAID_INFO *VEXORaidInfoAlloc(void);
// Frees the members and the record; null is allowed.
void VEXORaidInfoFree(RAID_INFO *pInfo);
RAID_DISK_LIST *VEXORaidDiskListAlloc(void);
// Pushes the node at the head.  0, or -1 with 0x0200 for a null argument.
int VEXORaidDiskListPush(RAID_DISK_LIST **ppList, RAID_DISK_LIST *pNode);
void VEXORaidDiskListFree(RAID_DISK_LIST *pList);

// Reads the array "/dev/md<N>": 1 with the record handed over, 0 when it
// exists but does not run (no record), -1.
int VEXORaidInfoGet(const char *szMdPath, RAID_INFO **ppInfo);
// A deep copy, its members in reverse order; null for null or no memory.
RAID_INFO *VEXORaidInfoDup(const RAID_INFO *pInfo);
// The members from sysfs, in reverse order of their sorted folder names; a
// member that cannot be read is left out.  0 (*ppList untouched when the array
// lists no member folder at all), or -1.
int VEXORaidDiskListGet(const char *szMdPath, RAID_DISK_LIST **ppList);
// One member from its folder /sys/block/md<N>/md/dev-<name>.  0 or -1.
int VEXORaidDiskCreate(const char *szDir, RAID_DISK_LIST **ppNode);
// The first member on the same disk as szDiskPath (both cut at their first
// digit): 1 found (*ppFound set when given), 0 not found, -1.
int VEXORaidDiskListSearch(RAID_DISK_LIST *pList, const char *szDiskPath, RAID_DISK_LIST **ppFound);
// The members whose status has a bit of the mask (null list: 0x0D00, 0).
int VEXORaidDiskCount(const RAID_DISK_LIST *pList, int statusMask);

// --- lists of arrays

// Appends "/dev/md<N>" for every running array.  0 or -1.
int VEXORaidPathEnum(VLIBC_SZLIST **ppList);
// Every running array: the count read, or -1.
int VEXORaidInfoEnum(RAID_LIST **ppList);
// The first push makes the head; later records go right behind it (first,
// last, ..., second).  0 or -1.
int VEXORaidListPush(RAID_LIST **ppList, RAID_INFO *pInfo);
// Drops one reference; frees the nodes and records when the first node's
// count is below 2.
void VEXORaidListFree(RAID_LIST *pList);
// The nodes that hold a record (null list: 0x0D00, -1).
int VEXORaidListCount(const RAID_LIST *pList);
// The first array that matches by any criterion of the filter: 1 found, 0 none, -1.
int VEXORaidListSearch(RAID_LIST *pList, const RAID_FILTER *pFilter, RAID_INFO **ppFound);

// --- single queries

// 1 running, 0 not running, -1.
int VEXORaidIsDetected(const char *szMdPath);
// The requests on an open array; ENODEV gives 0x0600 without a message.  0 or -1.
int VEXORaidIoctlInfo(int fd, mdu_array_info_t *pInfo);
int VEXORaidIoctlSize(int fd, uint64_t *pullBytes);
int VEXORaidIoctlStatus(int fd, int *pStatus);  // RAID_STATUS_
int VEXORaidRebuildStatusGet(int fd, RAID_SYNC_STATUS *pStatus);
// The resynchronisation of several arrays summed.  0 or -1.
int VEXORaidRebuildProgressCalc(const VLIBC_SZLIST *pMdPaths, uint64_t *pullDone, uint64_t *pullTotal);
// The array status from its members.  0 or -1.
int VEXORaidDecideStatus(const mdu_array_info_t *pInfo, const RAID_DISK_LIST *pList, int *pStatus);
// The members the level can lose; -1 for an unknown level.
int VEXORaidParityDiskCount(uint32_t level, int raidDisks);
// 1 when the array state begins with "clean", 0 otherwise, -1.
int VEXORaidCheckActive(const char *szMdPath);
// The sync action of /dev/md<N>: 0 idle, 1 frozen, 2 reshape, 3 resync, 4
// check, 5 repair, 6 recover.  0 or -1.
int RaidSyncActionGet(int mdNum, int *pAction);
// The superblock facts that "/sbin/mdadm -E" prints: 1 when it printed
// anything, 0 when nothing (no superblock), -1.
int VEXORaidSuperblockGet(const char *szDevPath, RAID_SUPERBLOCK *pSb);
// The UUID of an array from its first member: 1 written, 0 not running, -1.
int VEXORaidUuidGet(const char *szMdPath, char *szBuf, int cbBuf);
// The bytes each member needs beyond the component size: 65536.
uint64_t VEXORaidSuperblockSizeGet(const RAID_INFO *pInfo);
// 1 when partition 3, partition 5 or (off the standard layout) the whole disk
// belongs to an array, whose number goes to *pMdNum when given; else 0; -1.
int VEXORaidDiskIsUsedByRaid(const char *szDiskPath, int *pMdNum);
// Whether partition iPart of the disk (<= 0: the first member's partition
// number) carries the array's UUID; the UUID is read into the record.
bool VEXORaidIsDiskBelongTo(RAID_INFO *pInfo, int iPart, const char *szDiskPath);

// --- system arrays

// Both /dev/md0 and /dev/md1 must read.  0 or -1.
int VEXORaidSystemGet(RAID_SYSTEM_INFO *pSystem);
// Frees both records and clears the pointers.
void VEXORaidSystemFree(RAID_SYSTEM_INFO *pSystem);
// The member status of the disk in each system array (RAID_DISK_NOT_MEMBER
// when absent): 1 member of either, 0 of neither, -1.
int VEXORaidSystemDiskStatusDetailGet(const RAID_SYSTEM_INFO *pSystem, const char *szDiskPath, int *pRootStatus,
                                      int *pSwapStatus);
// The disk's state: 1 normal, 2 abnormal, 32 not a member.  1, 0 (not a
// member), -1.
int VEXORaidSystemDiskStatusGet(const RAID_SYSTEM_INFO *pSystem, const char *szDiskPath, int *pState);

// --- actions.  Each runs one mdadm command (or writes one sysfs attribute)
// and judges it by its exit status; a failure is logged and returns -1.  The
// programs run from argument vectors, never through a shell; a command line
// that would not fit its buffer is not run and fails the step.

// What VEXORaidCreate makes.
typedef struct RAID_CREATE_PARAM {
    const char *szMdPath;          // "/dev/md2"; required
    const int32_t *pMetaVersion;   // major and minor; null for "1.2"
    uint32_t level;                // level bit
    int32_t spareCount;            // >= 0
    int32_t devCount;              // > 0: the array's RAID devices
    uint64_t ullSize;              // bytes to use on each member; 0 automatic
    const VLIBC_SZLIST *pDevices;  // member device paths, spares included; required
    int32_t notClean;              // 0: "--assume-clean" for the levels with redundancy
} RAID_CREATE_PARAM;

// What VEXORaidAssemble assembles.
typedef struct RAID_ASSEMBLE_PARAM {
    const char *szMdPath;
    const char *szUuid;  // or null
    uint32_t reserved;   // not used
    int32_t fForce;
    const VLIBC_SZLIST *pDevices;  // at least one
} RAID_ASSEMBLE_PARAM;

// Creates the array; members the list lacks (devCount - (listed - spares))
// are "missing".  Size 0 uses the size hint when every readable member has
// room for it.  0, or -1.
int VEXORaidCreate(const RAID_CREATE_PARAM *pParam);
// The size hint of a new array: the first of the files "/tmp/volume.<N>" in
// sorted order asks for N GiB, written in KiB.  1 when there is such a file,
// else 0 (*pullKiB cleared).
int RaidVolumeSizeHintGet(uint64_t *pullKiB);
// Adds a device to a RAID 1, 5, 6 or 10 array (the tool's output goes to
// /tmp/raid_add.log) or grows a linear one by it; other levels are refused.
int VEXORaidAdd(const char *szMdPath, const char *szDevPath);
// Grows the array's RAID devices by addCount (>= 1), a RAID 5 or 6 with a
// reshape backup file under /etc/raid/bkp_reshape; waits 2 s after success.
int VEXORaidDevCountChange(const char *szMdPath, int addCount);
// Removes a member; with fFailFirst it is failed first and the removal waits
// (rereading every second, 5 times at most) until the kernel has failed it.
int VEXORaidRemoveDisk(const char *szMdPath, const char *szDevPath, int fFailFirst);
int VEXORaidStop(const char *szMdPath);
// Starts the assembly and does not look at its result: 0, -1 only for bad
// parameters.
int VEXORaidAssemble(const RAID_ASSEMBLE_PARAM *pParam);
// Assembles the record's array from its members (with its UUID when it has
// one): 0, -1 only when the member list cannot be had.
int VEXORaidAssembleByInfo(const RAID_INFO *pInfo);
// Stops the array, then wipes the superblocks that carry its UUID.  0, or -1
// when it does not stop.
int VEXORaidRemove(const RAID_INFO *pInfo);
int VEXORaidCleanSuperblock(const char *szDevPath);
// Wipes every sd device of /proc/partitions whose superblock carries the UUID;
// the first failed wipe ends the scan.  0, or -1.
int VEXORaidCleanSuperblockByUuid(const RAID_INFO *pInfo, const char *szUuid);
// Waits (30 s per pass) while the array resynchronises; then 0 when
// statusMask is 0 or the array's status has a bit of it, else -1.
int VEXORaidRebuildWait(const char *szMdPath, int statusMask);
// Switches bad-sector remapping of "/dev/md<N>" (sysfs auto_remap).
int VEXORaidBadSectorRemap(const char *szMdPath, int fOn);
// Adds partition 1 of the disk to /dev/md0 and, when the disk is assigned to
// swap (or the unit keeps no swap list), partition 2 to /dev/md1.
int VEXORaidSystemAdd(const char *szDiskPath);
// The data-scrubbing marker of a space path: /dev/md2 gives /.scrubbing.md2,
// /volume1 /.scrubbing.volume1.  0, or -1 (0x0D00 for a path without components).
int VEXORaidGenDataScrubbingFilePath(const char *szSpacePath, char *szBuf, int cbBuf);
// Removes the marker when it is there.  0, or -1.
int VEXORaidRemoveDataScrubbing(const char *szSpacePath);

#ifdef __cplusplus
}
#endif

#endif
