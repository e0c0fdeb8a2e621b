// The size of a removable disk in MiB.
#include <string>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc_internal.h"

VLIBC_UNIT("disk_usb_get_info");

extern "C" int VEXODiskUSBGetInfo(const char *szName, uint64_t *pullMiB) {
    if (!szName || !pullMiB) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    *pullMiB = 0;
    const std::string dev = std::string("/dev/") + szName;
    uint64_t bytes = 0;
    if (vexodisk::DeviceBytesGet(kUnit, dev.c_str(), &bytes, false) != vexodisk::DevSize::kOk) {
        VLIBC_ERR(VEXO_DISK_E_IO);
        return -1;
    }
    *pullMiB = bytes / (1024 * 1024);
    return 0;
}
