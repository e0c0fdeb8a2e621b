// Reads one 512-byte sector of a device.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <syslog.h>

#include "vexo/disk.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_read_one_sector");

namespace {

constexpr char kFunc[] = "VEXOReadOneSectorFromDev";
constexpr size_t kSector = 512;

}  // namespace

extern "C" int VEXOReadOneSectorFromDev(const char *szDevice, uint64_t ullSector, void *pBuf) {
    VLIBC_CHECK_ARG(szDevice && pBuf, -1);
    char dev[128];
    int n = strncmp(szDevice, "/dev/", 5) == 0 ? snprintf(dev, sizeof dev, "%s", szDevice)
                                               : snprintf(dev, sizeof dev, "/dev/%s", szDevice);
    // A name longer than the 127 characters of the buffer is refused, never cut.
    vlibc::UniqueFd fd;
    if (n < 0 || static_cast<size_t>(n) >= sizeof dev) {
        errno = ENAMETOOLONG;
    } else {
        fd = vlibc::UniqueFd(open(dev, O_RDONLY | O_CLOEXEC));  // path-ok: the caller's device
    }
    if (!fd) {
        syslog(LOG_ERR, "%s(%d): failed to open device [%s] (errno = %d)", kFunc, __LINE__, dev, errno);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    if (ullSector != 0) {
        // The offset in 64 bits: every sector of a large disk can be reached.
        const bool beyond = ullSector > static_cast<uint64_t>(INT64_MAX) / kSector;
        if (beyond) {
            errno = EINVAL;
        }
        if (beyond || lseek(fd.get(), static_cast<off_t>(ullSector * kSector), SEEK_SET) < 0) {
            syslog(LOG_ERR, "%s(%d): failed to seek device [%s] (errno = %d)", kFunc, __LINE__, dev, errno);
            return -1;
        }
    }
    if (vlibc::ReadFull(fd.get(), pBuf, kSector) != static_cast<ssize_t>(kSector)) {
        syslog(LOG_ERR, "%s(%d): failed to read device [%s] (errno = %d)", kFunc, __LINE__, dev, errno);
        VLIBC_ERR(VEXO_DISK_E_IO);
        return -1;
    }
    return 0;
}
