// The RAID-ready LED of a Silicon Image unit: output bits 11-12.
#include "ebox_internal.h"

// Maps the LED mode to a two-bit pattern and puts it into the output word; an unknown mode is
// refused before the update starts.
VLIBC_UNIT("ebox_3xxx_led_raid_ready_control");

namespace vexoebox {

int EBox3xxxLedRaidReadyControl(EBOX_HANDLE *h, int mode) {
    if (!h) {
        return 0;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    unsigned bits = 0;
    switch (mode) {
    case EBOX_RAID_LED_OFF:
        break;
    case EBOX_RAID_LED_1:
        bits = 0x800;
        break;
    case EBOX_RAID_LED_2:
        bits = 0x1000;
        break;
    default:
        VLIBC_LOG(LOG_ERR, "Unsupport raid ready led control");
        return 0;
    }
    // The mask covers both bits, so changing from 0x800 to 0x1000 also clears 0x800.
    return Sii3xxxUpdate(kUnit, h, 0x1800, bits, Report::kLog);
}

}  // namespace vexoebox
