// Disables or enables the power button of a Silicon Image unit: output bit 15.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_3826_power_btn_disable_set");

namespace vexoebox {

int EBox3826PowerBtnDisableSet(EBOX_HANDLE *h, int disable) {
    if (!h) {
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
    if (h->ops.IsPowerBtnDisabled(h) == (disable ? 1 : 0)) {
        return 1;
    }
    return Sii3xxxUpdate(kUnit, h, 0x8000, disable ? 0x8000 : 0, Report::kCode);
}

}  // namespace vexoebox
