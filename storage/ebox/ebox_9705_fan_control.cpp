// The fan speed of a Marvell unit: bits 0-1 of register 20.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_9705_fan_control");

namespace vexoebox {

int EBox9705FanControl(EBOX_HANDLE *h, int speed) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    if (speed < 1 || speed > 9) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    const unsigned bits = speed == 1 ? 3 : speed <= 4 ? 2 : speed == 5 ? 1 : 0;
    return Reg9705Update(kUnit, h, kReg20, 0x3, bits);
}

}  // namespace vexoebox
