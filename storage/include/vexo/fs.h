// Mounted file systems: the kernel's mount table and statfs().
//
// The union mounts of the system itself (type "aufs") are never reported.
#ifndef VEXO_FS_H
#define VEXO_FS_H

#include <stdint.h>

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

// File-system kinds; a mask of kinds uses the bit 1 << kind.
typedef enum FS_TYPE {
    FS_TYPE_REISERFS = 0,
    FS_TYPE_VFAT = 1,
    FS_TYPE_EXT3 = 2,  // also ext2, ext4 (by magic), NFS and tmpfs
    FS_TYPE_EXT4 = 3,  // only from the mount type in the mount table
    FS_TYPE_NTFS = 4,
    FS_TYPE_CIFS = 5,
    FS_TYPE_HFSPLUS = 6,
    FS_TYPE_ISO9660 = 7,
    FS_TYPE_UDF = 8,
} FS_TYPE;

enum {
    FS_MOUNT_RW = 1,  // FS_INFO.mountMode
    FS_MOUNT_RO = 2,
};

// One mounted file system.
typedef struct FS_INFO {
    char szMountPoint[256];   // the mount point, as the caller named it
    char szDevice[256];       // the mounted device or source
    uint64_t ullAvailBytes;   // bytes available to users
    uint64_t ullTotalBytes;   // size of the file system
    int mountMode;            // FS_MOUNT_RW or FS_MOUNT_RO
    int fsType;               // an FS_TYPE
} FS_INFO;

enum {
    FS_PATH_FILTER_RW = 0x1,  // FS_PATH_FILTER.flags: read-write mounts
    FS_PATH_FILTER_RO = 0x2,  // read-only mounts; no bit: both
};

// The filter of VEXOFSPathEnum.
typedef struct FS_PATH_FILTER {
    const char *szPrefix;  // NULL: any mount point
    int flags;             // FS_PATH_FILTER_ bits
} FS_PATH_FILTER;

// One record per entry of the list, in list order, through *pppInfo (a calloc'ed array); slots
// of entries that are not mounted are NULL.  Free each record with FSInfoFree and the array with
// free().  Returns the number of records filled, or -1.
int FSInfoGetAll(VLIBC_SZLIST *pMountPoints, FS_INFO ***pppInfo);
// The record of the file system mounted on szMountPoint: 1, 0 when nothing is mounted there
// (*ppInfo NULL), -1 on failure.
int FSInfoGet(const char *szMountPoint, FS_INFO **ppInfo);
void FSInfoFree(FS_INFO *pInfo);

// Bytes available to users on the file system holding szPath; 0 on failure.
uint64_t VEXOFSAvailSizeGet(const char *szPath);

// Appends the mount points that pass the filter (NULL: all) in mount-table order; 0 or -1.
int VEXOFSPathEnum(VLIBC_SZLIST **ppList, const FS_PATH_FILTER *pFilter);

// 1 when a mount point lies at or under szPath, 0 when none, 255 on failure.
int VEXOFSHasMountPoint(const char *szPath);

// The kind of the file system holding szPath; with bUseCwd, a NULL or missing path asks about
// the current directory instead.  -1 on failure or for a kind outside FS_TYPE.
int VEXOGetFSType(const char *szPath, int bUseCwd);

// The FS_TYPE of a file-system name ("ext4" gives 3), or -1.
int VEXOFSGetFSIdByName(const char *szName);
// 1 << the FS_TYPE of the name, 0 for other names.
int VEXOFSNameToMask(const char *szName);

#ifdef __cplusplus
}
#endif

#endif
