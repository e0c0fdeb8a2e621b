// The fan speed of a Silicon Image unit from group 4.
#include "ebox_internal.h"

// Turns one reading of group 4 into a speed code: 1 for a failure, a unit without power or a set
// bit 0, otherwise 4 or 6 by bit 3.
VLIBC_UNIT("ebox_3xxx_fan_speed_get");

namespace vexoebox {

int EBox3xxxFanSpeedGet(EBOX_HANDLE *h) {
    if (!h) {
        return 1;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? 1 : 6;
    }
    unsigned value = 0;
    if (!EboxGpioInfoGet(4, h, &value, 1)) {
        return 1;
    }
    int power = -1;
    if (!h->ops.IsPowerOn) {
        VLIBC_LOG(LOG_ERR, "IsPowerOn is not implemented");
    } else {
        // Handing over the sample lets EBox3xxxIsPowerOn judge the same reading instead of
        // fetching group 4 again.
        power = h->ops.IsPowerOn(h, &value);
    }
    if (power <= 0 || (value & 0x1)) {
        return 1;
    }
    return (value & 0x8) ? 4 : 6;
}

}  // namespace vexoebox
