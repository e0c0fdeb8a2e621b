// Names of disks and of the devices on them.
#ifndef VEXO_DISK_H
#define VEXO_DISK_H

#ifdef __cplusplus
extern "C" {
#endif

// The device of the system partition: "/dev/md0" on units that support RAID,
// else partition 1 of the first disk.  0, or -1 (null buffer, size 0, too small).
int VEXODiskSysDevicePathGet(char *szBuf, int cbBuf);

#ifdef __cplusplus
}
#endif

#endif
