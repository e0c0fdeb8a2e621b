// The size of a removable disk in MiB.
#include <stdio.h>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/impl/unit.h"

// Puts /dev/ before the bare name and converts the device's byte count to whole MiB, rounded down.
// Once the arguments pass, a failure leaves 0 in *pullMiB.
VLIBC_UNIT("disk_usb_get_info");

extern "C" int VEXODiskUSBGetInfo(const char *szName, uint64_t *pullMiB) {
    if (!szName || !pullMiB) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    *pullMiB = 0;
    char dev[4096];
    const int n = snprintf(dev, sizeof dev, "/dev/%s", szName);
    uint64_t bytes = 0;
    // An absent device is an error here too, unlike in VEXODiskSizeGet.
    if (n < 0 || static_cast<size_t>(n) >= sizeof dev ||
        vexodisk::DeviceBytesGet(kUnit, dev, &bytes, false) != vexodisk::DevSize::kOk) {
        VLIBC_ERR(VEXO_DISK_E_IO);
        return -1;
    }
    *pullMiB = bytes / (1024 * 1024);
    return 0;
}
