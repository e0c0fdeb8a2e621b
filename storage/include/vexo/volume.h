// Volume paths: which volume a data path lies on; the mounted volumes and the volume records of
// removable disks.
//
// Internal volumes live at /volume<n> (snapshots at /volume<n>.snap_<m>), volumes of old-style
// expansion-unit RAIDs at /volumeX<n>, removable disks under /volumeUSB<n>/... and
// /volumeSATA<n>/....  The two path functions only look at the text of the path; the mounted
// volumes come from the space records, the kernel's mount table, statfs() and the GUID tables
// of removable disks, read afresh on every call.
#ifndef VEXO_VOLUME_H
#define VEXO_VOLUME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Volume kinds, one bit each so that callers can form masks.
enum {
    VOLUME_TYPE_INTERNAL = 1,  // /volume<n>, /volume<n>.snap_<m>
    VOLUME_TYPE_EBOX = 2,      // /volumeX<n>
    VOLUME_TYPE_USB = 4,       // /volumeUSB<n>/usbshare[<a>-<b>]
    VOLUME_TYPE_SATA = 8,      // /volumeSATA[<n>]/satashare[<a>-<b>]
};

// A parsed volume path.
typedef struct VOLUME_PATH_INFO {
    char root[128];  // the volume's root directory, NUL-terminated, at most 127 characters
    int32_t kind;    // one of the VOLUME_TYPE_ kinds
} VOLUME_PATH_INFO;

// A volume's number and kind.
typedef struct VOLUME_ID {
    int32_t number;  // the volume number, 0 where the path carries none
    int32_t kind;    // one of the VOLUME_TYPE_ kinds
} VOLUME_ID;

// The volume record of a removable disk: its first mounted file system.
typedef struct EXT_VOLUME_INFO {
    uint64_t ullTotalMiB;   // size, rounded up
    uint64_t ullUsedMiB;    // the total less the available MiB (rounded up)
    int32_t state;          // EXT_VOLUME_STATE_*
    char szShareName[128];  // the share on it, "" when none is known
    char szSharePath[128];
    char szFSType[64];      // the mount type, "fuseblk" shown as "ntfs"
    char szDisplayName[64];
    char szMountPath[128];  // "" when no file system of the disk is mounted
} EXT_VOLUME_INFO;

// States of an EXT_VOLUME_INFO.
enum {
    EXT_VOLUME_STATE_NORMAL = 0,
    EXT_VOLUME_STATE_CORRUPT = 1,  // mounted with an option containing "corrupt"
    EXT_VOLUME_STATE_ERROR = 2,    // the disk, its first sector or the file system cannot be read
};

// The error code of a path that lies on no volume.
#define VEXO_VOLUME_E_NOT_VOLUME 0xBE00

// VEXOVOLINFO.location of a removable disk's volume looked up by path (the internal volumes carry
// the container type of their space there: 1 mixed, 2 internal disks, 4 one expansion unit).
#define VOLUME_LOCATION_REMOVABLE 8

// One mounted volume.
typedef struct VEXOVOLINFO {
    int32_t number;       // the volume number of its path
    int32_t kind;         // one of the VOLUME_TYPE_ kinds
    int32_t location;     // internal: the container type of its space; 8 for a removable disk by
                          // path; 0 in the removable-disk records of the enumeration
    int32_t fsType;       // the FS_TYPE of the mounted file system, -1 when not mounted
    char szDevPath[32];   // internal: the top virtual-space layer, else the space; removable:
                          // the mounted device (by path) or the disk's name (enumeration)
    int32_t mounted;      // 1 mounted, 0 not
    char szMountPath[32]; // the volume's root directory
    uint64_t ullAvail;    // available bytes
    uint64_t ullTotal;    // total bytes
    int32_t writable;     // 1 when it may be written
} VEXOVOLINFO;

// A list of volumes: each node is a heap block of its own.
typedef struct VEXOVOLINFOLIST {
    VEXOVOLINFO info;
    struct VEXOVOLINFOLIST *pNext;
} VEXOVOLINFOLIST;

// The states of a VOLUME_PARTS_ENTRY and of a VOLUME_PARTS_INFO are the EXT_VOLUME_STATE_ values.
#define VOLUME_PARTS_MAX 512

// One mounted file system of a removable disk.
typedef struct VOLUME_PARTS_ENTRY {
    int32_t partition;      // its partition number, -1 for a file system on the whole disk
    uint64_t ullTotalMiB;   // rounded up
    uint64_t ullUsedMiB;    // the total less the available MiB (rounded up)
    int32_t state;          // EXT_VOLUME_STATE_NORMAL, _CORRUPT, or _ERROR when statfs() failed
    char szShareName[128];
    char szSharePath[128];  // "" when the name comes from the mount path itself
    char szFSType[64];      // the mount type, "fuseblk" shown as "ntfs"
    char szDisplayName[64];
    char szMountPath[128];
    int32_t mounted;        // 1
} VOLUME_PARTS_ENTRY;

// The mounted file systems of one removable disk.  About 280 KB: keep it on the heap.
typedef struct VOLUME_PARTS_INFO {
    uint64_t ullDiskMiB;     // the disk's size
    int32_t state;           // EXT_VOLUME_STATE_ERROR when the disk cannot be read or has no number
    int32_t backup;          // 1 for a backup disk that gave a file system the backup name, or
                             // that has no mounted file system
    int32_t count;           // entries used
    int32_t diskNumber;      // the number from the disk's GUID, -1 when none
    char szDisplayName[64];
    char szFSType[64];       // only for a backup disk without mounted file system
    char *rgszShareName[VOLUME_PARTS_MAX];  // each entry's share name
    VOLUME_PARTS_ENTRY entries[VOLUME_PARTS_MAX];
} VOLUME_PARTS_INFO;

// Fills info with the root directory and kind of the volume the path lies on: 0.  -1 when an
// argument is null (0x0D00) or the path lies on no volume (no error recorded).
int VEXOVolumePathParse(const char *szPath, VOLUME_PATH_INFO *pInfo);

// Fills id with the number and kind of the volume the path lies on: 1.  0 when the path is not a
// supported volume path (id untouched, a debug-level log line); -1 when an argument is null
// (0x0D00).
int VEXOVolumePathTypeGet(const char *szPath, VOLUME_ID *pId);

// --- mounted volumes

// The volume that an absolute path lies on.  A removable-disk path is looked up as the mount
// point of its first two components (/volumeUSB1/usbshare1-2), then of its first one; an internal
// path as the root of an internal volume, and there pInfo may be NULL (only asks whether it is
// one).  0, or -1 (0x0D00 no absolute path, no volume path, or no record for a removable disk;
// 0x0600 nothing mounted there or no such volume; 0x0200).
int VEXOMountVolInfoGet(const char *szPath, VEXOVOLINFO *pInfo);

// 1 when the volume that the path lies on may be written; 0 when not, and on every failure
// (0x0D00 NULL, 0xBE00 the path lies on no volume).
int VEXOVolumeIsWritable(const char *szPath);

// The internal volumes (the volume spaces), sorted by number; with firstOnly only the first
// space's.  A volume that is not mounted is listed with mounted 0.  NULL when there is none or on
// failure (logged).  Free with VEXOVolInfoListFree.
VEXOVOLINFOLIST *VEXOMountVolInfoEnum(int firstOnly);

// The mounted volumes of the kinds in the mask (0 stands for VOLUME_TYPE_INTERNAL; the internal
// and expansion-unit bits both select the internal volumes): the internal ones sorted by number at
// the end, the removable-disk file systems before them, the last one found first.  With
// firstOnly at most one record.  NULL when there is none or on failure (logged).
VEXOVOLINFOLIST *VEXOMountVolInfoEnumAll(int firstOnly, int kinds);

// Frees a list; NULL allowed.
void VEXOVolInfoListFree(VEXOVOLINFOLIST *pList);

// The record of the USB disk szDev (a name without "/dev/") from its first mounted file system,
// with the share on it from the share-right map or from the naming rules.  A disk without mounted
// file system gets its display name only.  0, or -1 (0x0D00 NULL arguments, 0x0900 no mount
// table, 0x0200).
int VEXODiskUSBDevGetVolInfo(const char *szDev, EXT_VOLUME_INFO *pInfo);

// Every mounted file system of the removable disk szDev (a name without "/dev/"), isUsb 1 for a
// USB disk, 0 for an eSATA one; a mount belongs to the disk when its device is /dev/<szDev>
// itself or a partition of it.  At most VOLUME_PARTS_MAX entries.  0, or -1 (0x0D00 NULL
// arguments, 0x0900 no mount table, 0x0200).
int VEXOVolumePartsInfoGetByDev(const char *szDev, VOLUME_PARTS_INFO *pParts, int isUsb);

#ifdef __cplusplus
}
#endif

#endif
