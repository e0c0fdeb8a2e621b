// The size of a block device in 512-byte sectors.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "vexo/snap_origin.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Asks the kernel for the size in bytes and falls back to its sector count; 0 means a failure or
// an empty device.
VLIBC_UNIT("device_sectors_get");

extern "C" long long VEXODeviceSectorsGet(const char *szDevice) {
    if (!szDevice) {
        return 0;
    }
    vlibc::UniqueFd fd(open(szDevice, O_RDONLY | O_CLOEXEC));  // path-ok: the caller's device
    if (!fd) {
        return 0;
    }
    uint64_t bytes = 0;
    // 1048576 bytes give 2048 sectors; a partial sector is dropped.
    if (ioctl(fd.get(), BLKGETSIZE64, &bytes) == 0 && bytes > 0) {
        return static_cast<long long>(bytes / 512);
    }
    // BLKGETSIZE already counts 512-byte units, so nothing is divided.
    unsigned long sectors = 0;
    if (ioctl(fd.get(), BLKGETSIZE, &sectors) == 0) {
        return static_cast<long long>(sectors);
    }
    return 0;
}
