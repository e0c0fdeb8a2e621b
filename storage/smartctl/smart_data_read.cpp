// The SMART values, and the thresholds, of a disk.
#include <fcntl.h>

#include "smart_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Reads the values, switching SMART on and retrying once if needed, then the thresholds if the
// caller wants them. All commands share one descriptor, closed on every return. A threshold
// failure returns -1 although pValues is already filled.
VLIBC_UNIT("smart_data_read");

namespace {
constexpr char kFn[] = "SmartDataRead";
}

extern "C" int SmartDataRead(const char *szDevPath, SMART_VALUES *pValues, unsigned char *pThresholds) {
    if (!szDevPath || !pValues) {
        syslog(LOG_ERR, "%s(%d) Bad parameter", kFn, __LINE__);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFd fd(open(szDevPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // path-ok: the caller's device
    if (!fd) {
        syslog(LOG_ERR, "%s(%d) open device %s fail", kFn, __LINE__, szDevPath);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    // A disk with SMART switched off refuses the read: switch it on, try once more.
    if (SmartValuesRead(szDevPath, fd.get(), pValues) != 0) {
        if (SmartEnable(szDevPath, fd.get()) != 0) {
            syslog(LOG_ERR, "%s(%d) enable smart %s fail", kFn, __LINE__, szDevPath);
            return -1;
        }
        if (SmartValuesRead(szDevPath, fd.get(), pValues) != 0) {
            syslog(LOG_ERR, "%s(%d) read value %s fail", kFn, __LINE__, szDevPath);
            return -1;
        }
    }
    if (!pThresholds) {
        return 0;
    }
    SMART_CMD_INTERFACE iface = SmartCommandInterfaceGet(szDevPath);
    // SAS is ruled out before the call, and a failed read skips the checksum.
    bool read = iface != sas_command_interface && iface(fd.get(), SMART_CMD_READ_THRESHOLDS, pThresholds) != -1;
    // A valid sector's bytes add up to 0 modulo 256: if the first 511 sum to 0x2F0, the last must
    // be 0x10.
    if (!read || SmartChecksum(pThresholds) != 0) {
        syslog(LOG_ERR, "%s(%d) read threshhold %s fail", kFn, __LINE__, szDevPath);
        // Only a bad checksum sets the code here; a failed command keeps the one its interface
        // set.
        if (read) {
            VLIBC_ERR(VEXO_DISK_E_IO);
        }
        return -1;
    }
    return 0;
}
