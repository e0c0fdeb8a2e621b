// Whether the power button of a unit is disabled, as its head chip tells.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_is_power_btn_disabled");

namespace vexoebox {

int EboxUnitIsPowerBtnDisabled(EBOX_HANDLE *h) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    return UnitForward(h, &EBOX_OPS::IsPowerBtnDisabled, 0);
}

}  // namespace vexoebox
