// The device path of a partition of a disk: /dev/sdc and 3 give /dev/sdc3.
#include <stdio.h>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/impl/unit.h"

// Has VEXODiskDevicePartitionNameGet build the bare name, then puts /dev/ in front and copies the
// result out.
VLIBC_UNIT("disk_device_partition_path_get");

extern "C" int VEXODiskDevicePartitionPathGet(const char *szDiskPath, int iPart, char *szBuf, int cbBuf) {
    VLIBC_CHECK_ARG(szDiskPath && szBuf && iPart > 0 && cbBuf > 0, -1);
    char name[48];
    if (VEXODiskDevicePartitionNameGet(szDiskPath, iPart, name, sizeof name) != 0) {
        VLIBC_LOG(LOG_ERR, "fail to get device partition name");
        return -1;
    }
    // The name has at most 47 characters, so with the five of /dev/ and the NUL it needs 53 bytes
    // and fits.
    char path[64];
    snprintf(path, sizeof path, "%s/%s", "/dev", name);
    if (!vexodisk::CopyOut(path, szBuf, cbBuf)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}
