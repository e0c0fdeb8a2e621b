// Whether the power button of a unit can be disabled: its head chip can tell its state.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_is_support_power_btn_disable");

namespace vexoebox {

int EboxUnitIsSupportPowerBtnDisable(EBOX_HANDLE *h) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!h->pNext) {
        return -1;
    }
    return h->pNext->ops.IsPowerBtnDisabled ? 1 : 0;
}

}  // namespace vexoebox
