// The status LED of one disk of a Marvell chip: bit index of register 17.
#include "ebox_internal.h"

// Sets or clears one disk's bit in register 17 through Reg9705Update, which keeps the lights and
// LEDs that share the register.
VLIBC_UNIT("ebox_9705_led_disk_status_control");

namespace vexoebox {

int EBox9705LedDiskStatusControl(EBOX_HANDLE *h, int mode, unsigned index, int) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    if (!h->ops.MaxDiskGet) {
        VLIBC_ERR(VEXO_EBOX_E_NOSLOT);
        return 0;
    }
    const int disks = h->ops.MaxDiskGet(h);
    // A count of 5 admits indexes 0 to 4. An index out of range returns 0 without setting an error
    // code here, unlike a bad mode.
    if (disks <= 0 || index >= static_cast<unsigned>(disks)) {
        return 0;
    }
    if (mode != EBOX_DISK_LED_OFF && mode != EBOX_DISK_LED_ON) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    const unsigned bit = 1u << index;
    return Reg9705Update(kUnit, h, kReg17, bit, mode == EBOX_DISK_LED_ON ? bit : 0);
}

}  // namespace vexoebox
