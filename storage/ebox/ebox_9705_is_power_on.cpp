// Whether a Marvell chip's unit is powered: bit 5 of register 18.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_9705_is_power_on");

namespace vexoebox {

int EBox9705IsPowerOn(EBOX_HANDLE *h, unsigned *) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return g == Gate::kFailed ? -1 : 1;
    }
    unsigned value = 0;
    if (!Reg9705Get(kUnit, h, kReg18, &value)) {
        return -1;
    }
    return (value >> 5) & 1;
}

}  // namespace vexoebox
