// Whether an array runs.
#include <fcntl.h>
#include <string.h>
#include <syslog.h>

#include "vexo/raid.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Tells whether an array runs behind a device node by opening it and asking for the array
// information: 1 when the driver answers, 0 when it reports no array, -1 for other errors.
VLIBC_UNIT("raid_is_detected");

extern "C" int VEXORaidIsDetected(const char *szMdPath) {
    if (!szMdPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFd fd(open(szMdPath, O_RDONLY | O_CLOEXEC));  // path-ok: the caller's md device
    if (!fd) {
        VLIBC_LOG(LOG_DEBUG, "Failed to open %s, errno=%m", szMdPath);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    mdu_array_info_t ai;
    memset(&ai, 0, sizeof ai);
    if (VEXORaidIoctlInfo(fd.get(), &ai) == 0) {
        return 1;
    }
    // A node that cannot be opened has already returned -1 above, not 0.
    if (VLIBCErrGet() == VLIBC_E_NOOBJ) {
        return 0;
    }
    VLIBC_LOG(LOG_DEBUG, "Failed to ioctl %s, errno=0X%X", szMdPath, VLIBCErrGet());
    return -1;
}
