// The fan speed of a Marvell unit: bits 0-1 of register 20.
#include "ebox_internal.h"

// Turns the speed bits of register 20 into a speed code once the unit is known to be powered
// without a fan failure; 1 is also the failure result.
VLIBC_UNIT("ebox_9705_fan_speed_get");

namespace vexoebox {

int EBox9705FanSpeedGet(EBOX_HANDLE *h) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 1;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? 1 : 6;
    }
    if (!h->ops.IsPowerOn || !h->ops.WhichFanErr) {
        VLIBC_ERR(VEXO_EBOX_E_NOSLOT);
        return 1;
    }
    if (h->ops.IsPowerOn(h, nullptr) <= 0 || h->ops.WhichFanErr(h, nullptr) != 0) {
        return 1;
    }
    unsigned value = 0;
    if (!Reg9705Get(kUnit, h, kReg20, &value)) {
        return 1;
    }
    // Reverses EBox9705FanControl: bits 2, written for speeds 2 to 4, read back as 4.
    static constexpr int kSpeedOfBits[] = {6, 5, 4, 1};
    return kSpeedOfBits[value & 0x3];
}

}  // namespace vexoebox
