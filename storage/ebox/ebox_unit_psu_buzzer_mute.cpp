// Mutes the power-supply buzzer of a unit through its head chip.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_psu_buzzer_mute");

namespace vexoebox {

int EboxUnitPsuBuzzerMute(EBOX_HANDLE *h) {
    if (!h) {
        VLIBC_LOG(LOG_ERR, "Wrong parameter");
        return -1;
    }
    return UnitForward(h, &EBOX_OPS::PsuBuzzerMute, -1);
}

}  // namespace vexoebox
