// The model text of a disk from sysfs.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Opens the device node once to prove it is there, then copies the first line of the disk's sysfs
// model file into the caller's buffer without the line end. Returns 0, or -1 on failure.
VLIBC_UNIT("disk_lnx_disk_get_model");

extern "C" int VEXODiskLnxDiskGetModel(const char *szDevPath, char *szBuf, int cbBuf) {
    if (!szDevPath || !szBuf || cbBuf <= 0) {
        VLIBC_LOG(LOG_ERR, "Bad parameters.");
        return -1;
    }
    {
        // The device must be there.
        vlibc::UniqueFd fd(open(szDevPath, O_RDONLY | O_CLOEXEC));  // path-ok: the caller's device
        if (!fd) {
            // errno is saved before the calls that follow can change it.
            int err = errno;
            VLIBC_LOG(LOG_ERR, "Failed to open %s. %d (%s)", szDevPath, err, strerror(err));
            return -1;
        }
    }
    char model[4096];
    const int n = snprintf(model, sizeof model, "/sys/block/%s/device/model", vexodisk::BaseName(szDevPath));
    // path-ok: /sys
    vlibc::UniqueFile fp(n > 0 && static_cast<size_t>(n) < sizeof model ? fopen(model, "re") : nullptr);
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "Failed to open %s", model);
        return -1;
    }
    // A model file without text thus leaves an empty string, while the failures above leave the
    // buffer untouched.
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    if (!fgets(szBuf, cbBuf, fp.get())) {
        VLIBC_LOG(LOG_ERR, "Failed get disk model");
        return -1;
    }
    szBuf[strcspn(szBuf, "\n")] = '\0';
    return 0;
}
