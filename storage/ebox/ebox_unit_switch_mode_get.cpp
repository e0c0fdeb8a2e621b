// The position of a unit's mode switch, as its head chip reads it.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_switch_mode_get");

namespace vexoebox {

int EboxUnitSwitchModeGet(EBOX_HANDLE *h) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    return UnitForward(h, &EBOX_OPS::SwitchModeGet, -1);
}

}  // namespace vexoebox
