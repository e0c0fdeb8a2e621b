// LVM: the volume groups, logical volumes and physical volumes of pools and of
// volumes built on a volume group, and the runs of the platform's LVM tools
// (and dmsetup) that create, grow, activate and remove them.
//
// Each md array of a space is a physical volume; the arrays form a volume group
// /dev/vg<N> whose logical volumes are /dev/vg<N>/<name> (a classic volume's is
// "lv").  LVM is used only on units that support RAID.  The tools run without a
// shell; every action logs its failures and sets no error code of its own.
#ifndef VEXO_LVM_H
#define VEXO_LVM_H

#include <stdint.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// One logical volume (a singly linked list, appended at the end).
typedef struct LVM_LV_INFO {
    char szName[128];
    char szDevPath[257];     // "<group path>/<name>"
    char szUuid[256];
    char szMapperPath[269];  // "/dev/mapper/<group name>-<name>"
    char szRefPath[1024];    // the reference path of the volume or LUN it carries
    int32_t type;            // 1 volume, 2 iSCSI LUN
    uint64_t ullSize;        // bytes
    struct LVM_LV_INFO *pNext;
} LVM_LV_INFO;

// One volume group as the vgs tool reports it.
typedef struct LVM_VG_SB {
    char szName[64];    // vg1
    char szPath[128];   // /dev/vg1
    char szUuid[256];
    uint64_t ullSize;   // bytes
    uint64_t ullFree;   // bytes
    uint64_t ullExtentSize;  // bytes
    VLIBC_SZLIST *pPvList;   // the PV device paths (owned)
    LVM_LV_INFO *pLvList;    // owned
} LVM_VG_SB;

// A list of volume groups, as the enumeration hands it out (newest node first).
typedef struct LVM_VG_SB_LIST {
    LVM_VG_SB *pVgSb;  // owned
    struct LVM_VG_SB_LIST *pNext;
} LVM_VG_SB_LIST;

// What VEXOLvmVgSbListSearch looks for: a group UUID, or a PV path in the
// group's PV list; null means "not asked".
typedef struct LVM_VG_SB_QUERY {
    const char *szVgUuid;
    const char *szPvPath;
} LVM_VG_SB_QUERY;

// The volume group of a space record, shared between records by a share count.
typedef struct LVM_VG_INFO {
    uint32_t shareCount;   // further records that share this one (0: one record holds it)
    char szName[64];       // the path without "/dev/"
    char szPath[128];
    char szUuid[256];
    int32_t designedPvCount;
    uint64_t ullTotalSize;  // bytes
    uint64_t ullFreeSize;   // bytes
    uint64_t ullPeSize;     // bytes
    int32_t normal;         // 1 when the group's status reads "normal"
    VLIBC_SZLIST *pPvList;  // owned
    LVM_LV_INFO *pLvList;   // owned
} LVM_VG_INFO;

// One physical volume as the pvs tool reports it.
typedef struct LVM_PV_SB {
    char szPvPath[128];
    char szVgPath[128];  // "/dev/<group name>" when the name begins "vg", else empty
    char szVgUuid[256];
    int32_t pvCount;     // the group's number of physical volumes
} LVM_PV_SB;

// A list of physical volumes, new records at the head.
typedef struct LVM_PV_SB_LIST {
    LVM_PV_SB pvSb;
    struct LVM_PV_SB_LIST *pNext;
} LVM_PV_SB_LIST;

// A parsed volume-group path.
typedef struct LVM_PATH {
    int32_t vgNum;
    char szVgPath[128];  // "/dev/vg%d"
    char szVgName[64];   // "vg%d"
    char szLvName[257];  // empty when the path names only the group
} LVM_PATH;

// --- records
// A zeroed record with an empty PV list, or null (logged).
LVM_VG_SB *VEXOLvmVgSbAlloc(void);
void VEXOLvmVgSbFree(LVM_VG_SB *pSb);
// Frees the nodes and their records; null allowed.
void VEXOLvmVgSbListFree(LVM_VG_SB_LIST *pList);
// A zeroed record with an empty PV list, or null (logged).
LVM_VG_INFO *VEXOLvmVgInfoAlloc(void);
// Lowers a share count above 0 by one; otherwise frees the record with its lists.  Null allowed.
void VEXOLvmVgInfoRelease(LVM_VG_INFO *pInfo);
LVM_LV_INFO *VEXOLvmLvInfoAlloc(void);
// Appends at the end and clears the new record's next link.  0, or -1 for a null argument.
int VEXOLvmLvInfoListPush(LVM_LV_INFO **ppList, LVM_LV_INFO *pInfo);
// A copy of every record in order; null when a copy cannot be allocated.
LVM_LV_INFO *VEXOLvmLvInfoListDup(const LVM_LV_INFO *pList);
void VEXOLvmLvInfoListFree(LVM_LV_INFO *pList);
// Puts a new node holding a copy of the record at the head.  0, or -1 (logged).
int VEXOLvmPvSbListPush(LVM_PV_SB_LIST **ppList, const LVM_PV_SB *pPv);
void VEXOLvmPvSbListFree(LVM_PV_SB_LIST *pList);

// --- queries
// 1 when the unit supports RAID ("supportraid"), else 0.
int VEXOLvmIsSupported(void);
// The volume groups, each with its physical and logical volumes, at the head of
// a new list in *ppList (opposite to the tool's order): their number; 0 on a
// unit without RAID support (nothing run, *ppList untouched); -1 (nothing
// handed out) for a null address, a tool that cannot be run, or a group
// without physical volumes.
int VEXOLvmVgSbEnum(LVM_VG_SB_LIST **ppList);
// The first group of the list whose UUID equals the query's, or whose PV list
// holds the query's PV path: 1 with *ppFound set; 0 (*ppFound null) when none
// matches; -1 for a null query or out.
int VEXOLvmVgSbListSearch(const LVM_VG_SB_LIST *pList, const LVM_VG_SB_QUERY *pQuery, LVM_VG_SB **ppFound);
// Parses one pvs line (two blanks, then PV path|group name|group UUID|PV count).
void VEXOLvmPvParseLine(const char *szLine, LVM_PV_SB *pPv);
// The physical volumes, pushed at the head of *ppList: the number of lines
// read, or -1 (the list freed).
int VEXOLvmPvSbEnum(LVM_PV_SB_LIST **ppList);
// The UUID of a logical volume from the lvs tool: 0 (no output leaves the
// buffer as it was), or -1 (0x0D00 for bad arguments).
int VEXOLvmLvUuidGet(const char *szLvPath, char *szBuf, int cbBuf);
// "/dev/<group>/<logical volume>" of the first logical volume whose physical
// volume is exactly this device.  0, or -1 (none found too).
int VEXOLvmGetLvPath(const char *szPvDevice, char *szBuf, int cbBuf);
// /dev/vg<N> or /dev/vg<N>/<name>.  0, or -1 (logged) for any other path.
int VEXOLvmPathParse(const char *szVgPath, LVM_PATH *pPath);

// --- actions: 0, or -1
// A null group path acts on all groups.
int VEXOLvmVgActivate(const char *szVgPath);
int VEXOLvmVgDeactivate(const char *szVgPath);
int VEXOLvmPvCreate(const char *szDevice);
int VEXOLvmVgExpand(const char *szVgPath, const char *szDevice);
// ullSizeMiB 0: all the group's free room.  The tool's output replaces /var/log/lv_log_expand.
int VEXOLvmLvExpand(const char *szVgPath, const char *szLvName, uint64_t ullSizeMiB);
int VEXOLvmLvRemove(const char *szVgPath, const char *szLvName);
int VEXOLvmPvRemove(const char *szDevice);
// Removes the group, then its /dev directory; the path must begin "/dev/vg".
int VEXOLvmVgRemove(const char *szVgPath);
int VEXOLvmPvscan(void);
// Removes the group, then each listed physical volume, then the group's device
// nodes; 0 even when a step fails (-1 only for a null group path).
int VEXOLvmRemove(const char *szVgPath, const VLIBC_SZLIST *pPvList);
// Removes the group's device-mapper nodes and its /dev directory; a path that
// does not begin "/dev/vg" is left alone.
void VEXOLvmRemoveDev(const char *szVgPath);
// Unmounts and removes everything LVM built on the physical volume: the mounts
// of its logical volume's snapshots, the logical volume, its group and the
// physical volume.  0 (also when nothing is built there), or -1 when the
// mount table cannot be read.
int VEXOLvmRmLvPath(const char *szPvDevice);
// Removes the physical volumes (and their vg<N> groups) found on disks of the
// internal, eSATA, expansion-unit and USB ports, pass after pass while a pass
// removed one.  0, or -1.
int VEXOLvmPvRemoveAll(void);

#ifdef __cplusplus
}
#endif

#endif
