// Disables or enables the power button of a unit through its head chip.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_power_btn_disable_set");

namespace vexoebox {

int EboxUnitPowerBtnDisableSet(EBOX_HANDLE *h, int disable) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    return UnitForward(h, &EBOX_OPS::PowerBtnDisableSet, 0, disable);
}

}  // namespace vexoebox
