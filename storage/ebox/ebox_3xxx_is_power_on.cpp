// Whether a Silicon Image chip's unit is powered: bit 1 of group 4 is the power-off flag.
#include "ebox_internal.h"

namespace vexoebox {

int EBox3xxxIsPowerOn(EBOX_HANDLE *h, unsigned *pGiven) {
    if (!h) {
        return -1;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? -1 : 1;
    }
    unsigned value = 0;
    if (pGiven) {
        value = *pGiven;
    } else if (!EboxGpioInfoGet(4, h, &value, 1)) {
        return -1;
    }
    return (value & 0x2) == 0 ? 1 : 0;
}

}  // namespace vexoebox
