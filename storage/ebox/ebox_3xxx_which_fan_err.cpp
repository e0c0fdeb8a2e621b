// The fan failure of a one-fan Silicon Image unit: bit 0 of group 4 while powered.
#include <unistd.h>

#include "ebox_internal.h"

namespace vexoebox {

int EBox3xxxWhichFanErr(EBOX_HANDLE *h, unsigned *pGiven) {
    if (!h) {
        return -1;
    }
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        return g == Gate::kFailed ? -1 : 0;
    }
    // A failure must show in one of three samples.
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            usleep(kFanSampleUs);
        }
        unsigned value = 0;
        if (pGiven) {
            value = *pGiven;
        } else if (!EboxGpioInfoGet(4, h, &value, 1)) {
            return round == 0 ? -1 : 0;
        }
        if ((value & 0x1) && !(value & 0x2)) {
            return 1;
        }
    }
    return 0;
}

}  // namespace vexoebox
