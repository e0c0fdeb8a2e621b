// Mutes the power-supply buzzer of a Marvell unit: a strobe on bit 5 of register 17.
#include <unistd.h>

#include "ebox_internal.h"

// Pulses the mute bit of register 17 low, high and low within one Transaction, carrying the
// register's other bits along as they were read.
VLIBC_UNIT("ebox_9705_psu_buzzer_mute");

namespace vexoebox {

int EBox9705PsuBuzzerMute(EBOX_HANDLE *h) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    unsigned sel = 0;
    if (!Reg9705Select(kUnit, h, kReg17, &sel)) {
        return 0;
    }
    constexpr unsigned kMute = 0x20;
    return Transaction(kUnit, h, Report::kCode, [&] {
        unsigned value = 0;
        if (!EboxGpioInfoGet(kReg17, h, &value, 0)) {
            VLIBC_ERR(VEXO_EBOX_E_GPIO);
            return 0;
        }
        // Starting with the bit clear makes the next write a rising edge even if it was read as
        // set.
        value &= ~kMute;
        if (!EboxGpioInfoSet(h, sel | value, 0)) {
            return 0;
        }
        usleep(kStrobeUs);
        if (!EboxGpioInfoSet(h, sel | value | kMute, 0)) {
            return 0;
        }
        // Holds the bit high for at least kStrobeUs before it falls again.
        usleep(kStrobeUs);
        return EboxGpioInfoSet(h, sel | value, 0);
    });
}

}  // namespace vexoebox
