// The size of a space's block device.
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "vexo/space.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Opens a block device read-only and asks the kernel for its length in bytes, storing the answer
// for the caller after the query has succeeded, so that a failure leaves the caller's value as it
// was.
VLIBC_UNIT("space_device_size_get");

extern "C" int VEXOSpaceDeviceSizeGet(const char *szDevice, uint64_t *pullBytes) {
    if (!szDevice || !pullBytes) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFd fd(open(szDevice, O_RDONLY | O_CLOEXEC));  // path-ok: the caller's device
    if (!fd) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    uint64_t bytes = 0;
    // BLKGETSIZE64 reports bytes, not 512-byte sectors, so the value needs no scaling.
    if (ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get size of device : %s , errno = %m", szDevice);
        return -1;
    }
    *pullBytes = bytes;
    return 0;
}
