// Names of disks and of the devices on them, and small facts about one disk.
//
// Disks are Linux block devices under "/dev": internal and expansion-unit
// disks are "sd" and one or more letters, a partition adds a decimal number
// (sda3, sdga5), md arrays are "md" and a number, boot devices "vexoboot"
// and a digit.  Functions that take a path accept it with or without the
// leading "/dev/" where said.
#ifndef VEXO_DISK_H
#define VEXO_DISK_H

#include <stdint.h>

#include "vexo/disk_port.h"

#ifdef __cplusplus
extern "C" {
#endif

// The error code of a failed device read or size request.
#define VEXO_DISK_E_IO 0x6C00

// Disk kinds, one bit each.
enum {
    DISK_TYPE_INTERNAL = 1,
    DISK_TYPE_EUNIT = 2,
    DISK_TYPE_USB = 4,
    DISK_TYPE_ESATA = 8,
    DISK_TYPE_CACHE = 32,
};

// A parsed disk device name.
typedef struct DISK_PATH_INFO {
    int32_t diskIndex;  // first letter after "sd" counted from 1 ('a' = 1); see VEXODiskPathParse
    int32_t diskType;   // a DISK_TYPE_ bit
    int32_t unitIndex;  // expansion-unit disks: the first letter counted from 1; else 0
    int32_t partition;  // the number at the end of the name, 0 for a whole disk
} DISK_PATH_INFO;

// One disk, as VEXODiskInfoGet reports it.
typedef struct DISK_INFO {
    DISK_PATH_INFO pathInfo;  // of the path that was asked for
    char szDevicePath[128];   // the whole-disk device (/dev/sda for /dev/sda3)
    char szModel[128];        // from sysfs, without the line end; empty when unknown
    uint64_t ullSize;         // bytes, whole 512-byte sectors only
    int32_t temperature;      // degrees Celsius, 0 for readings above 200, -1 when unknown
} DISK_INFO;

// --- paths and names

// The disk kind of a port kind: 1 -> 1, 2 -> 8, 3 -> 2, 4 -> 4, 7 -> 32; -1 for
// the port kinds without one.
int DiskPortTypeToDiskType(int portType);

// Parses a disk path (with or without "/dev/").  The disk index is the first
// letter after "sd" counted from 1 (for other names the first character minus
// 0x60); an expansion-unit disk whose name carries more than one letter
// after "sd" takes its position in its unit's device list plus 1 instead (0
// when no unit lists it; a partition takes the position of its disk).  Boot devices, isd devices and sd devices outside
// the port maps are parsed as internal disks (logged).  0, or -1 (0x0D00 for
// null arguments; an unknown port kind is logged).
int VEXODiskPathParse(const char *szPath, DISK_PATH_INFO *pInfo);

// The device of the system partition: "/dev/md0" on units that support RAID,
// else partition 1 of the first disk.  0, or -1 (null buffer, size 0, too small).
int VEXODiskSysDevicePathGet(char *szBuf, int cbBuf);
// The first data device: "/dev/md2" on units that support RAID, else partition
// 3 of the first disk.  0, or -1 as above.
int VEXODiskFirstDataDevicePathGet(char *szBuf, int cbBuf);

// The name of partition iPart (> 0) of a disk, without "/dev/": sdc and 3
// give sdc3; the disk's name is cut to 31 characters.  Boot devices are
// refused.  0, or -1 (0x0100 when the name does not fit the buffer).
int VEXODiskDevicePartitionNameGet(const char *szDiskPath, int iPart, char *szBuf, int cbBuf);
// The device path of that partition: /dev/sdc3.  0, or -1.
int VEXODiskDevicePartitionPathGet(const char *szDiskPath, int iPart, char *szBuf, int cbBuf);

// Splits a path into its leading part (the characters before the first digit
// 1-9, at most cbBuf - 1 of them, into szBuf) and the decimal number after
// it: sda3 gives 3 and sda, /dev/md2 gives 2 and /dev/md, md0 gives 0 and md0.
// The number, 0 when the path has none, or -1 (nothing read; a leading part
// that does not reach a number or the end of the path; 0x0D00 for null
// arguments or a size below 1).
int VEXODiskPartitionNumGet(const char *szPath, char *szBuf, int cbBuf);
// The path cut at its first decimal digit: /dev/sda5 gives /dev/sda, /dev/md2
// gives /dev/md.  0, or -1 (null arguments, size below 1, or a result that
// does not fit the buffer; logged).
int VEXODiskPartitionNumRemove(const char *szPath, char *szBuf, int cbBuf);

// Where a disk sits: the container index and the slot.  For every kind but
// the expansion unit these are the unit index of the path info (0) and the
// disk index; an expansion-unit disk is looked for in the powered-on
// expansion units (the unit's sequence index and its position in the unit's
// device list plus 1).  0, or -1 (logged).
int VEXODiskGetCnrIdxShift(const DISK_PATH_INFO *pInfo, const char *szPath, int *pCnrIdx, int *pSlot);

// The number under which a removable disk is shown (USB Disk 3), for port
// kind DISK_PORT_ESATA or DISK_PORT_USB: the device name's GUID from
// /tmp/esataguidtab or /tmp/usbguidtab, then the GUID's number from
// /usr/vexo/etc/esatano_guid.map or /usr/vexo/etc/usbno_guid.map.  *pNumber
// starts at -1.  0, or -1 (0x0D00 null arguments, 0x2000 device name not in
// the GUID table, 0x0200 no memory; other kinds are logged).
int VEXODiskDevGetPostfixNumber(const char *szDevice, int *pNumber, int portType);
int VEXODiskGuidGetPostfixNumber(const char *szGuid, int *pNumber, int portType);

// --- disk facts

// Reads sector ullSector (512 bytes) of a device ("/dev/..." or a name under
// /dev) into pBuf.  0, or -1 (0x0900 open, 0x6C00 short read; all logged).
int VEXOReadOneSectorFromDev(const char *szDevice, uint64_t ullSector, void *pBuf);
// The size of a device in 512-byte sectors.  1, 0 when there is no such
// device (ENXIO, nothing logged), -1 (logged).
int VEXODiskSizeGet(const char *szDevPath, uint64_t *pullSectors);
// The size of the device "/dev/<szName>" in MiB, rounded down; *pullMiB is 0
// first.  0, or -1 (0x6C00 when it cannot be opened or asked).
int VEXODiskUSBGetInfo(const char *szName, uint64_t *pullMiB);
// 1 when the device opens and tells its size, else 0; -1 for a null path.
int VEXODiskIsExist(const char *szDevPath);
// The model text of a disk from /sys/block/<name>/device/model, without the
// line end; the device must open.  0, or -1 (logged).
int VEXODiskLnxDiskGetModel(const char *szDevPath, char *szBuf, int cbBuf);
// 1 when the first line of /sys/block/<name>/device/state begins "running"
// (the name is the path after "/dev/"); else 0, also when it cannot be read.
int DiskDeviceStateIsRunning(const char *szDevPath);

// The record of a disk (partition paths name their disk) in a new block for
// VEXODiskInfoFree.  1, 0 when there is no such device (ENXIO), -1 (logged).
int VEXODiskInfoGet(const char *szPath, DISK_INFO **ppInfo);
void VEXODiskInfoFree(DISK_INFO *pInfo);

// --- the swap array: the settings key "swap_disks" of /etc/vexoinfo.conf lists
// the disk indexes (blank-separated) of the internal disks whose partition 2
// belongs to it; /tmp/swap_disks holds a copy of the value.

enum {
    DISK_SWAP_ADD = 0,
    DISK_SWAP_REMOVE = 1,
};
// Adds (DISK_SWAP_ADD) or removes (DISK_SWAP_REMOVE) an internal disk, under
// the settings lock; an emptied list removes the key (and the /tmp copy).
// 0, or -1 (also for a disk that is not internal).
int VEXODiskAssignToSwap(const char *szDiskPath, int op);
// 1 assigned, 0 not assigned (or not an internal disk), 2 no swap list
// exists, -1 error.
int VEXODiskIsAssignedToSwap(const char *szDiskPath);

// --- dd copies of a disk, announced by a progress file /tmp/vexodd.<name>.<pid>
// whose first line is "<bytes done>/<bytes total>"

// The progress of the running dd copy of a device in MiB.  0 (outputs
// untouched when no copy runs or its file cannot be opened), or -1 (null
// arguments, a first line of another form).
int VEXODiskDDProgressGet(const char *szDevPath, uint64_t *pullDoneMiB, uint64_t *pullTotalMiB);
// Kills the running dd copy of a device; no copy is success.  0, or -1.
int VEXODiskDDKill(const char *szDevPath);

// --- SMART-backed disk facts, built with the SMART readers

// Device kinds, which pick a disk's SMART command interface.
#define DISK_DEVICE_TYPE_ATA 0  // ATA commands through the drive-command ioctl or the Marvell driver
#define DISK_DEVICE_TYPE_SAT 1  // SCSI-ATA translation
#define DISK_DEVICE_TYPE_SAS 2

// The temperature of a disk in degrees Celsius from its SMART values
// (attribute 194, else 190): 0 for readings above 200, -1 when unknown (a
// null path, a disk that is not running, a failed read, a table without
// either attribute).
int VEXODiskTemperatureGet(const char *szDevPath);
// The device kind: DISK_DEVICE_TYPE_ATA for every device.
int DiskDeviceTypeGet(const char *szDevPath);
// 1 when the disk hangs on the Marvell SoC SATA driver (the proc_name of its
// SCSI host), 0 when not, -1 for a null path or a disk without a SCSI host.
int VEXODiskIsMvSocDriver(const char *szDevPath);
// --- end of the SMART-backed disk facts

#ifdef __cplusplus
}
#endif

#endif
