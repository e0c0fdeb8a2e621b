// Disables or enables the power button of a Marvell unit: bit 5 of register 20.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_9705_power_btn_disable_set");

namespace vexoebox {

int EBox9705PowerBtnDisableSet(EBOX_HANDLE *h, int disable) {
    if (!h || (disable != 0 && disable != 1)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    if (!h->ops.IsPowerBtnDisabled) {
        VLIBC_ERR(VEXO_EBOX_E_NOSLOT);
        return 0;
    }
    const int now = h->ops.IsPowerBtnDisabled(h);
    if (now < 0) {
        return 0;
    }
    if (now == disable) {
        return 1;
    }
    return Reg9705Update(kUnit, h, kReg20, 0x20, static_cast<unsigned>(disable) << 5);
}

}  // namespace vexoebox
