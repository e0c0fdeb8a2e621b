// Switches a Marvell unit on or off with a pulse on bit 4 of register 20.
#include <unistd.h>

#include "ebox_internal.h"

VLIBC_UNIT("ebox_9705_power_control");

namespace vexoebox {

int EBox9705PowerControl(EBOX_HANDLE *h, int on) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    if (!h->ops.IsPowerOn) {
        VLIBC_ERR(VEXO_EBOX_E_NOSLOT);
        return 0;
    }
    const int now = h->ops.IsPowerOn(h, nullptr);
    if (now < 0 || now == (on ? 1 : 0)) {
        return 0;
    }
    unsigned sel = 0;
    if (!Reg9705Select(kUnit, h, kReg20, &sel)) {
        return 0;
    }
    // The pulse words carry no other data bits.
    return Transaction(kUnit, h, Report::kCode, [&] {
        if (!EboxGpioInfoSet(h, sel | 0x10, 0)) {
            return 0;
        }
        if (on) {
            usleep(kPowerOnUs);
        } else {
            sleep(kPowerOffSeconds);
        }
        return EboxGpioInfoSet(h, sel, 0);
    });
}

}  // namespace vexoebox
