// Whether the power button of a Marvell unit is disabled: bit 5 of register 20.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_9705_is_power_btn_disabled");

namespace vexoebox {

int EBox9705IsPowerBtnDisabled(EBOX_HANDLE *h) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return g == Gate::kFailed ? -1 : 0;
    }
    unsigned value = 0;
    if (!Reg9705Get(kUnit, h, kReg20, &value)) {
        return -1;
    }
    return (value >> 5) & 1;
}

}  // namespace vexoebox
