// Mounted file systems (the kernel's mount table and statfs()) and the
// utilities around them.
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

// --- file-system utilities

// Error codes of the file-system utilities.
#define VEXO_FS_E_EXIST 0x0800    // the last component of a path exists and is no directory
#define VEXO_FS_E_MKDIR 0x3C00    // a directory cannot be made
#define VEXO_FS_E_NOTDIR 0xA100   // a component before the last is no directory
#define VEXO_FS_E_BADDIR 0xBE00   // the path given is no directory

// Progress files of running tools, named by the device's progress tag
// (FSProgressDevNameGet): the percent of a resize2fs as a decimal number, and
// "<done>/<total>" of a mkfs.
#define VEXO_FS_RESIZE_PROGRESS "/tmp/resize2fs.progress.%s"
#define VEXO_FS_MKFS_PROGRESS "/tmp/mkfs.progress.%s"

// The progress tag of a device: the path without "/dev/", every '/' turned
// into '.' (/dev/vg1/volume_1 gives vg1.volume_1), cut to cbBuf - 1
// characters.  A path without "/dev/" is a name under /dev: md2 gives md2.
// 0, or -1 for a NULL argument or cbBuf <= 0.
int FSProgressDevNameGet(const char *szDev, char *szBuf, int cbBuf);

// The percent of the resize2fs running on szDev.  Waits about four seconds for
// a resize2fs to appear, and polls once a second while one runs and its
// progress cannot be read.  0 with *pPercent, or -1 with *pPercent 0.
int VEXOFSExpandProgressGet(const char *szDev, float *pPercent);

// The progress of the mkfs running on szDev.  0, or -1 (0x0700 no progress
// file, 0x0900 it cannot be opened, 0x8100 its first line is not "%lu/%lu").
int VEXOFSMkfsStatusGet(const char *szDev, uint64_t *pDone, uint64_t *pTotal);

// The kind that the super block at byte 1024 of a device shows: FS_TYPE_HFSPLUS
// (HFS+ or HFSX), FS_TYPE_EXT4 (ext with extents), FS_TYPE_EXT3 (other ext);
// -1 (0x0900 open, 0x2A00 seek, 0x0A00 short read, 0xD900 none of these).
int FSSuperBlockKindGet(const char *szDevPath);
// FS_TYPE_EXT3 or FS_TYPE_EXT4 by the super block of a device, else -1.
int VEXOFSGetExtTypeByDev(const char *szDev);
// The same for the device mounted at or above a volume path.
int VEXOFSGetExtType(const char *szFSPath);
// 1 when sector 128 of the device carries the reiserfs-variant signature
// "VeXoRs2Fs" at byte 52, else 0.
int VEXOFSHasRs2Magic(const char *szDev);

// The device of a volume path: a "/dev/" path itself, else the device of the
// first mount under "/volume" (aufs left out) at or above the resolved path.
// 0, or -1 (0x0D00, 0x0100 when it does not fit, 0x2A00 the path does not
// resolve, 0x0900 no mount table; no code when no volume holds the path).
int VEXOFSVolPathToDevPath(const char *szFSPath, char *szDev, int cbDev);

// The GUID (from /tmp/usbguidtab or /tmp/esataguidtab, by the disk's name) and
// the partition number (0 for a whole disk) of the USB or eSATA disk mounted
// at the volume of a path: 1.  0 when the path lies on no USB or eSATA disk
// (the buffer untouched), -1 on failure (0x0D00 for a bad argument).
int VEXOFSExtDevGuidPartNumGet(const char *szVolPath, char *szGuid, int cbGuid, int *pPartNum);

// The total size in bytes of the regular files in a folder and its subfolders
// on the folder's file system (names beginning with '.' are left out).  Below
// the folder no link is followed: a link counts as its own size.  The working
// directory is never changed.  0 on failure (0x0D00, 0xBE00 no folder).
uint64_t VEXOFSFullDirSizeGet(const char *szDir);

// Unmounts, through "/usr/vexo/bin/vexomount --remove <mount point>", the
// mounts whose kind is in kindMask (only cifs, iso9660 and udf are handled)
// at szPath, or with mode 1 at or under it.  0, or -1 at the first failure.
int VEXOFSIsoRemoteUnmount(const char *szPath, int kindMask, int mode);

// Makes a directory and its missing parents.  mode -1 is 0777 under the
// process umask, any other mode is given exactly.  New directories get the
// owner uid:gid when one of them is not -1 (-1: the effective id).  A
// component that exists and is no directory is replaced with bReplace, else
// the call fails: errno EEXIST and 0x0800 for the last component, ENOTDIR and
// 0xA100 for another one.  *ppEnd (when given) points just after the last
// component reached: the failing one, or the path's last.  0 or -1.
int VEXOFSMkdirP(const char *szPath, const char **ppEnd, int bReplace, int uid, int gid, int mode);

#ifdef __cplusplus
}

namespace vexofs {
// VEXOFSFullDirSizeGet of the folder open at dirFd (reached by the caller as
// it trusts it), whose path szPath only bounds the depth walked.
uint64_t FullDirSizeAt(int dirFd, const char *szPath);
}  // namespace vexofs
#endif

#endif
