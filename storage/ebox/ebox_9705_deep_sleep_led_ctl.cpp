// The deep-sleep LED of a Marvell unit: bit 7 of register 17.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_9705_deep_sleep_led_ctl");

namespace vexoebox {

int EBox9705DeepSleepLedCtl(EBOX_HANDLE *h, int on) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return 0;
    }
    return Reg9705Update(kUnit, h, kReg17, 0x80, on ? 0x80 : 0);
}

}  // namespace vexoebox
