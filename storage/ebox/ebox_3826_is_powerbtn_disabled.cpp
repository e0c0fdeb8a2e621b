// Whether the power button of a Silicon Image unit is disabled: bit 4 of group 5.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_3826_is_powerbtn_disabled");

namespace vexoebox {

int EBox3826IsPowerBtnDisabled(EBOX_HANDLE *h) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return g == Gate::kFailed ? -1 : 0;
    }
    unsigned value = 0;
    if (!EboxGpioInfoGet(5, h, &value, 1)) {
        VLIBC_ERR(VEXO_EBOX_E_GPIO);
        return -1;
    }
    return (value >> 4) & 1;
}

}  // namespace vexoebox
