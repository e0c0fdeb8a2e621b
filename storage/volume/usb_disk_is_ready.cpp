// Whether a removable disk may be written while the hot-plug handling works on it.
#include <string.h>
#include <syslog.h>

#include "volume_internal.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("usb_disk_is_ready");

namespace {

constexpr char kApplying[] = "/tmp/usbdiskapplying";

}  // namespace

bool UsbDiskIsReady(const char *szDev) {
    static constexpr char kFunc[] = "UsbDiskIsReady";
    char status[32] = "";
    if (VLIBCFileGetKeyValue(kApplying, szDev, status, sizeof status, 0) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get usb disk [%s] status", kFunc, __LINE__, szDev);
        return false;
    }
    for (const char *busy : {"fail", "fsck", "formatting", "init"}) {
        if (strcmp(status, busy) == 0) {
            return false;
        }
    }
    return true;
}
