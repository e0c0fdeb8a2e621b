// The fan speed of a Silicon Image unit: output bits 5 and 10.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_3xxx_fan_control");

namespace vexoebox {

int EBox3xxxFanControl(EBOX_HANDLE *h, int speed) {
    if (!h) {
        return 0;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? 0 : 1;
    }
    unsigned bits = 0;
    if (speed == 1) {
        bits = 0x420;
    } else if (speed >= 2 && speed <= 4) {
        bits = 0x400;
    } else if (speed == 5) {
        bits = 0x20;
    } else if (speed < 6 || speed > 9) {
        VLIBC_LOG(LOG_ERR, "Unsupport fan control");
        return 0;
    }
    return Sii3xxxUpdate(kUnit, h, 0x420, bits, Report::kLog);
}

}  // namespace vexoebox
