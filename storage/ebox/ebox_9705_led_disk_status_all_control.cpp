// The status LEDs of all disks of a Marvell chip: bits 0-4 of register 17.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_9705_led_disk_status_all_control");

namespace vexoebox {

int EBox9705LedDiskStatusAllControl(EBOX_HANDLE *h, int mode) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    if (mode != EBOX_DISK_LED_OFF && mode != EBOX_DISK_LED_ON) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    return Reg9705Update(kUnit, h, kReg17, 0x1f, mode == EBOX_DISK_LED_ON ? 0x1f : 0);
}

}  // namespace vexoebox
