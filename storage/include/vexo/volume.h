// Volume paths: which volume a data path lies on; the volume record of a
// removable disk.
//
// Internal volumes live at /volume<n> (snapshots at /volume<n>.snap_<m>), volumes of old-style
// expansion-unit RAIDs at /volumeX<n>, removable disks under /volumeUSB<n>/... and
// /volumeSATA<n>/....  Both functions only look at the text of the path.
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

// Fills info with the root directory and kind of the volume the path lies on: 0.  -1 when an
// argument is null (0x0D00) or the path lies on no volume (no error recorded).
int VEXOVolumePathParse(const char *szPath, VOLUME_PATH_INFO *pInfo);

// Fills id with the number and kind of the volume the path lies on: 1.  0 when the path is not a
// supported volume path (id untouched, a debug-level log line); -1 when an argument is null
// (0x0D00).
int VEXOVolumePathTypeGet(const char *szPath, VOLUME_ID *pId);

#ifdef __cplusplus
}
#endif

#endif
