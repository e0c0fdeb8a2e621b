#include "platform/usb_devices.h"

#include <errno.h>

namespace platform {

FILE *UsbDevicesOpen(const char *procPath, const char *debugPath) {
    FILE *fp = fopen(procPath, "re");
    if (fp || errno != ENOENT) {
        return fp;
    }
    return fopen(debugPath, "re");
}

}  // namespace platform
