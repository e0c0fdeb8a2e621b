// The device that holds the system partition.
#include <stdio.h>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_sys_device_path_get");

// The system md array on units that support RAID, else partition 1 of the first disk.
extern "C" int VEXODiskSysDevicePathGet(char *szBuf, int cbBuf) {
    char disk[16];
    snprintf(disk, sizeof disk, "%s/%sa1", "/dev", "sd");
    return vexodisk::RoleDevicePathGet(kUnit, "/dev/md0", disk, szBuf, cbBuf);
}
