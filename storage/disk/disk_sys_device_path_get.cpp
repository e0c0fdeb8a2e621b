// The device that holds the system partition.
#include <stdio.h>
#include <string.h>

#include "vexo/disk.h"
#include "vlibc/conf.h"
#include "vlibc_internal.h"

VLIBC_UNIT("disk_sys_device_path_get");

// The system md array on units that support RAID, else partition 1 of the first disk.
extern "C" int VEXODiskSysDevicePathGet(char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char path[32];
    int n = VLIBCConfSupportRaid() ? snprintf(path, sizeof path, "%s", "/dev/md0")
                                   : snprintf(path, sizeof path, "%s/%sa1", "/dev", "sd");
    if (n < 0 || n >= cbBuf) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    memcpy(szBuf, path, size_t(n) + 1);
    return 0;
}
