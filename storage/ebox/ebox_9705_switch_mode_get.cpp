// The position of a Marvell unit's mode switch: bit 0 of register 19.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_9705_switch_mode_get");

namespace vexoebox {

int EBox9705SwitchModeGet(EBOX_HANDLE *h) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return g == Gate::kFailed ? -1 : -2;
    }
    unsigned value = 0;
    if (!Reg9705Get(kUnit, h, kReg19, &value)) {
        return -1;
    }
    return value & 1;
}

}  // namespace vexoebox
