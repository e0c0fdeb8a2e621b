// The size request to a block device shared by the size and existence tests.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <syslog.h>

#include "disk_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

namespace vexodisk {

DevSize DeviceBytesGet(const char *unit, const char *path, uint64_t *pBytes, bool log) {
    vlibc::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));  // path-ok: the caller's device
    if (!fd) {
        if (errno == ENXIO) {
            return DevSize::kAbsent;
        }
        if (log) {
            syslog(LOG_ERR, "%s:%d Failed to open %s, errno=%m", unit, __LINE__, path);
        }
        return DevSize::kFailed;
    }
    uint64_t bytes = 0;
    if (ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
        if (log) {
            syslog(LOG_ERR, "%s:%d Failed to ioctl %s, errno=%m", unit, __LINE__, path);
        }
        return DevSize::kFailed;
    }
    *pBytes = bytes;
    return DevSize::kOk;
}

}  // namespace vexodisk
