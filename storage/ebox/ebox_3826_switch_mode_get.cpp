// The position of a Silicon Image unit's mode switch: bit 5 of group 5.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_3826_switch_mode_get");

namespace vexoebox {

int EBox3826SwitchModeGet(EBOX_HANDLE *h) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        if (g == Gate::kFailed) {
            return -1;
        }
        VLIBC_ERR(VEXO_EBOX_E_GPIO);
        return -2;
    }
    unsigned value = 0;
    if (!EboxGpioInfoGet(5, h, &value, 1)) {
        VLIBC_ERR(VEXO_EBOX_E_GPIO);
        return -1;
    }
    return (value >> 5) & 1;
}

}  // namespace vexoebox
