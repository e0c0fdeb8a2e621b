// The RAID-ready LED of a Marvell unit: bits 2-3 of register 20.
#include "ebox_internal.h"

// Chooses a pattern for the LED mode and writes it into register 20, whose fan speed and power
// button bits must survive the change.
VLIBC_UNIT("ebox_9705_led_raid_ready_control");

namespace vexoebox {

int EBox9705LedRaidReadyControl(EBOX_HANDLE *h, int mode) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    unsigned bits = 0;
    switch (mode) {
    case EBOX_RAID_LED_OFF:
        break;
    case EBOX_RAID_LED_1:
        bits = 0x4;
        break;
    case EBOX_RAID_LED_2:
        bits = 0x8;
        break;
    default:
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    // Mask 0xc drops the old pattern as well, so going from 0x4 to 0x8 leaves just 0x8.
    return Reg9705Update(kUnit, h, kReg20, 0xc, bits);
}

}  // namespace vexoebox
