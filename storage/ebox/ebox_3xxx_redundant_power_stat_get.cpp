// The failed power supplies of a Silicon Image unit: bits 5 and 6 of group 4.
#include "ebox_internal.h"

// Reports failed supplies from one reading of group 4, both as bits in *pBits and as the returned
// count, with -1 for a failure.
VLIBC_UNIT("ebox_3xxx_redundant_power_stat_get");

namespace vexoebox {

int EBox3xxxRedundantPowerStatGet(EBOX_HANDLE *h, int *pBits) {
    if (!h || !pBits) {
        return -1;
    }
    *pBits = 0;
    if (Gate g = ErrorGate(h); g != Gate::kClear) {
        if (g == Gate::kFailed) {
            return -1;
        }
        *pBits = 3;
        return 2;
    }
    unsigned value = 0;
    if (!EboxGpioInfoGet(4, h, &value, 1)) {
        return -1;
    }
    if (!h->ops.IsPowerOn) {
        VLIBC_LOG(LOG_ERR, "IsPowerOn is not implemented");
        return -1;
    }
    // Just a failed power query ends the call here; a unit that is off still has its supply bits
    // evaluated.
    if (h->ops.IsPowerOn(h, &value) == -1) {
        return -1;
    }
    int failed = 0;
    // A reading with 0x60 set gives *pBits 3 and returns 2.
    if (value & 0x20) {
        *pBits |= 1;
        ++failed;
    }
    if (value & 0x40) {
        *pBits |= 2;
        ++failed;
    }
    return failed;
}

}  // namespace vexoebox
