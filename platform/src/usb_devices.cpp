#include "platform/usb_devices.h"

#include <errno.h>

namespace platform {

FILE *UsbDevicesOpen(const char *procPath, const char *debugPath) {
    FILE *fp = fopen(procPath, "re");  // path-ok: /proc
    if (fp || errno != ENOENT) {
        return fp;
    }
    return fopen(debugPath, "re");  // path-ok: /sys
}

}  // namespace platform
