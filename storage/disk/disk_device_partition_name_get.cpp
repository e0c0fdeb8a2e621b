// The name of a partition of a disk: sdc and 3 give sdc3.
#include <stdio.h>
#include <string.h>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_device_partition_name_get");

extern "C" int VEXODiskDevicePartitionNameGet(const char *szDiskPath, int iPart, char *szBuf, int cbBuf) {
    VLIBC_CHECK_ARG(szDiskPath && szBuf && iPart > 0 && cbBuf > 0, -1);
    const char *name = szDiskPath;
    if (strncmp(name, "/dev", 4) == 0) {
        name += name[4] ? 5 : 4;  // "/dev" and the character after it
    }
    if (strncmp(name, "vexoboot", 8) == 0) {
        VLIBC_LOG(LOG_ERR, "we don't generate vexoboot partition name here");
        return -1;
    }
    char part[48];
    snprintf(part, sizeof part, "%.31s%d", name, iPart);
    if (!vexodisk::CopyOut(part, szBuf, cbBuf)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}
