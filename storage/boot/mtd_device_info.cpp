// Geometry of an MTD flash device.
#include <errno.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <string.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "vexo/boot.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Opens a flash device read-only and has the MTD driver write its geometry record straight into
// the caller's buffer.
static_assert(sizeof(struct mtd_info_user) == 32, "the geometry record is 32 bytes");

extern "C" int VEXOMTDGetDeviceInfo(const char *szDev, void *pInfo, unsigned int cbInfo) {
    if (!szDev || !pInfo || cbInfo < sizeof(struct mtd_info_user)) {
        syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
        return -1;
    }
    // Clears all cbInfo bytes, not just the record: a 64-byte buffer ends with 32 zero bytes. If
    // the open then fails, the caller finds zeros, while a parameter error leaves the buffer
    // untouched.
    memset(pInfo, 0, cbInfo);
    vlibc::UniqueFd fd(open(szDev, O_RDONLY | O_CLOEXEC));  // path-ok: the caller's device
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    if (ioctl(fd.get(), MEMGETINFO, static_cast<struct mtd_info_user *>(pInfo)) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", __func__, __LINE__, errno);
        return -1;
    }
    return 0;
}
