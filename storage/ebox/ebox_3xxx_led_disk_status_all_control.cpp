// The status LEDs of all disks of a Silicon Image chip: output bits 0-4.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_3xxx_led_disk_status_all_control");

namespace vexoebox {

int EBox3xxxLedDiskStatusAllControl(EBOX_HANDLE *h, int mode) {
    if (!h) {
        return 0;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    if (mode != EBOX_DISK_LED_OFF && mode != EBOX_DISK_LED_ON) {
        VLIBC_LOG(LOG_ERR, "Unsupport disk status led control");
        return 0;
    }
    return Sii3xxxUpdate(kUnit, h, 0x1f, mode == EBOX_DISK_LED_ON ? 0x1f : 0, Report::kLog);
}

}  // namespace vexoebox
