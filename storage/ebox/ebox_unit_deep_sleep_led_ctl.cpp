// The deep-sleep LED of a unit, through its head chip.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_deep_sleep_led_ctl");

namespace vexoebox {

int EboxUnitDeepSleepLedCtl(EBOX_HANDLE *h, int on) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    return UnitForward(h, &EBOX_OPS::DeepSleepLedCtl, 1, on);
}

}  // namespace vexoebox
