// The device that holds the first data partition.
#include <stdio.h>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_first_data_device_path_get");

// The first data md array on units that support RAID, else partition 3 of the first disk.
extern "C" int VEXODiskFirstDataDevicePathGet(char *szBuf, int cbBuf) {
    char disk[16];
    snprintf(disk, sizeof disk, "%s/%sa3", "/dev", "sd");
    return vexodisk::RoleDevicePathGet(kUnit, "/dev/md2", disk, szBuf, cbBuf);
}
