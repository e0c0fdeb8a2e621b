// Storage spaces as records: a volume, an iSCSI target space (LUN), a storage
// pool that carries volumes and LUNs as logical volumes, an SSD cache, or
// unused disks.
//
// VEXOSpaceInfoEnum joins the space map file, the live state of the md arrays
// and volume groups, the building-space files and the virtual-space layers
// into one list of records that pass a filter.  The logical-volume records of
// one pool share one volume-group record and one RAID list by their share
// counts; VEXOSpaceInfoFree releases both, so any list (filtered or not) is
// freed with it and nothing is freed twice.
#ifndef VEXO_SPACE_H
#define VEXO_SPACE_H

#include <stdint.h>

#include "vexo/lvm.h"
#include "vexo/raid.h"
#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// Space types, one bit each so that masks select several.
enum {
    SPACE_TYPE_VOLUME = 1,
    SPACE_TYPE_ISCSI = 2,  // an iSCSI target space (LUN)
    SPACE_TYPE_POOL = 4,
    SPACE_TYPE_SSD_CACHE = 8,
    SPACE_TYPE_UNUSED = 16,
};

// Device types: how a space is built.
enum {
    SPACE_DEVICE_FXR = 1,          // hybrid FXR: arrays on partition 5 under a volume group
    SPACE_DEVICE_CUSTOM_RAID = 2,  // customised RAID
    SPACE_DEVICE_SINGLE = 3,       // one disk
    SPACE_DEVICE_EUNIT_RAID = 4,   // old-style expansion-unit RAID (md numbers above 100)
    SPACE_DEVICE_EUNIT_MIXED = 5,  // the same mixed with md numbers up to 100
    SPACE_DEVICE_MULTI_RAID = 6,   // several arrays on partition 3 under a volume group
};

// Status flag bits.
enum {
    SPACE_FLAG_CRASHED = 1,      // an array of the space is crashed
    SPACE_FLAG_DEGRADED = 2,     // an array is degraded
    SPACE_FLAG_VG_ABNORMAL = 4,  // the volume group is not normal
    SPACE_FLAG_BUILDING = 8,     // build task 3 or 15 runs
};

// States.
enum {
    SPACE_STATE_NORMAL = 1,
    SPACE_STATE_RESYNC = 2,    // an array resynchronises (progress total above 0)
    SPACE_STATE_BUILDING = 3,  // described by a building-space file
};

// Tasks of a resynchronising space (a building space carries its build task).
enum {
    SPACE_TASK_NONE = -1,
    SPACE_TASK_RAID1_RESYNC = 12,
    SPACE_TASK_RAID_RESYNC = 13,  // RAID 5, 6 or 10
    SPACE_TASK_COPY = 14,         // an array without redundancy or with one disk: a dd copy
};

// Container types: where the disks of a space are.
enum {
    SPACE_CONTAINER_MIXED = 1,     // internal and expansion-unit disks, or several units
    SPACE_CONTAINER_INTERNAL = 2,  // internal disks only
    SPACE_CONTAINER_EUNIT = 4,     // one expansion unit only
};

// The status block of a space: nine 32-bit words, copied as a unit.
typedef struct SPACE_STATUS {
    int32_t flags;      // SPACE_FLAG_ bits
    int32_t state;      // SPACE_STATE_
    int32_t task;       // SPACE_TASK_ or the build task
    int32_t step;       // building step, else 0
    uint64_t ullDone;   // work done, in the unit of its source
    uint64_t ullTotal;  // work to do, in the same unit
    int32_t builderPid;
} SPACE_STATUS;

// One space (a singly linked list, appended at the end).
typedef struct SPACE_INFO {
    // The device the space lives on: an md device; "<group path>/lv" for a
    // volume, LUN, SSD cache or unused space on its own volume group; the group
    // path for a pool; the logical volume's device path for a pool's volume or LUN.
    char szSpacePath[128];
    // /volume1, a LUN's reference, @unused, the cached space's reference for an
    // SSD cache; a pool's device path for a pool.
    char szReferencePath[257];
    // The space path as the map file has it; a building space's pool path
    // (volumes and LUNs) or space path (pools and unused spaces).
    char szDevicePath[128];
    char szSnapOriginPath[128];  // the snapshot-origin layer's device, empty when none
    char szTopLayerPath[128];    // the topmost virtual-space layer's device, empty when none
    int32_t deviceType;          // SPACE_DEVICE_
    SPACE_STATUS status;
    int32_t containerType;  // SPACE_CONTAINER_
    int32_t spaceType;      // SPACE_TYPE_
    int32_t fxrRedundancy;  // FXR spaces: 2 for RAID 6, else 1; other spaces 0
    uint64_t ullSize;       // bytes
    LVM_VG_INFO *pVg;       // null when the space has none; shared by its share count
    RAID_LIST *pRaidList;   // the space's arrays; shared by the first node's count
    struct SPACE_INFO *pNext;
} SPACE_INFO;

// What a space query selects: each null word means "any".
typedef struct SPACE_FILTER {
    // Volumes, LUNs, SSD caches and unused spaces with this reference path (a
    // pool never matches).
    const char *szReferencePath;
    const char *szSpacePath;
    // A member of an array of the space; for a single-disk space, the same disk
    // as the space path once both lose their partition numbers.
    const char *szMemberPath;
    const char *szVgPath;
    const char *szVgUuid;
    const char *szRaidPath;       // the md path of an array of the space
    const char *szDevicePath;     // a device path that differs from the space path
    const int32_t *pState;        // equal state
    const int32_t *pSpaceType;    // a mask that shares a bit with the space type
} SPACE_FILTER;

// What VEXOSpaceDiskListContainerType counts.
typedef struct SPACE_CONTAINER_INFO {
    int32_t containerType;  // SPACE_CONTAINER_
    int32_t internalCount;
    int32_t eunitCount;
} SPACE_CONTAINER_INFO;

// --- records

// A zeroed record, or null (logged).
SPACE_INFO *VEXOSpaceInfoAlloc(void);
// Appends the record at the end of *ppList and clears its next link.  0, or -1 (0x0D00).
int VEXOSpaceInfoPush(SPACE_INFO **ppList, SPACE_INFO *pSpace);
// Frees every record of the list, releasing its volume group and RAID list by
// their share counts.  Null allowed.
void VEXOSpaceInfoFree(SPACE_INFO *pList);

// --- queries

// The spaces that pass the filter (null: all) in *ppList, which must be null
// on entry: map order (a pool's logical volumes before the pool), then the
// spaces being built that the map does not know.  The number of records, or -1
// (0x0D00 for a set *ppList; an unreadable map file or building folder).
int VEXOSpaceInfoEnum(const SPACE_FILTER *pFilter, SPACE_INFO **ppList);
// The spaces whose type shares a bit with the mask.
int VEXOSpaceInfoEnumByType(int typeMask, SPACE_INFO **ppList);
// The records whose space path is szSpacePath (a layer device names its
// space): 1 with *ppList set, 0 when there is none, -1.
int VEXOSpaceInfoGet(const char *szSpacePath, SPACE_INFO **ppList);
// The first record of the list that passes the filter: 1 (*ppFound set when
// given), 0 (*ppFound null) when none does; -1 for a null filter.
int VEXOSpaceInfoSearch(SPACE_INFO *pList, const SPACE_FILTER *pFilter, SPACE_INFO **ppFound);
// 1 when the space passes every word of the filter, else 0 (also for null arguments).
int VEXOSpaceFilterMatch(const SPACE_FILTER *pFilter, const SPACE_INFO *pSpace);
// The UUID text of a space in a new heap block (caller frees), or null: a
// single disk's is its space path, a pool's its group's, an array's space the
// first array's, any other the logical volume's from the lvs tool (empty when
// the tool prints nothing).
char *VEXOSpaceUuidGet(const SPACE_INFO *pSpace);
// 1 for a null record, or when a flag of crashed, abnormal group or building is set; else 0.
int VEXOSpaceIsFailed(const SPACE_INFO *pSpace);
// The size of a block device in bytes.  0, or -1 (0x0D00, 0x0900 open; a failed request is logged).
int VEXOSpaceDeviceSizeGet(const char *szDevice, uint64_t *pullBytes);
// The container type of a list of disk paths (paths that do not parse are
// skipped).  0 with *pResult filled, or -1 (0x0D00; no internal or
// expansion-unit disk at all).
int VEXOSpaceDiskListContainerType(const VLIBC_SZLIST *pDisks, SPACE_CONTAINER_INFO *pResult);

#ifdef __cplusplus
}
#endif

#endif
