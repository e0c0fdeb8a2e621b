// The failed power supplies of a Marvell unit: bits 6 and 7 of register 18.
#include "ebox_internal.h"

// Marks the failed supplies of a powered unit in *pBits and returns their count, or -1 when the
// state cannot be read.
VLIBC_UNIT("ebox_9705_redundant_power_stat_get");

namespace vexoebox {

int EBox9705RedundantPowerStatGet(EBOX_HANDLE *h, int *pBits) {
    if (!h || !pBits) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    *pBits = 0;
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        if (g == Gate::kFailed) {
            return -1;
        }
        *pBits = 3;
        // Both supplies count as failed here, so the count matches the bits.
        return 2;
    }
    if (!h->ops.IsPowerOn) {
        VLIBC_ERR(VEXO_EBOX_E_NOSLOT);
        return -1;
    }
    // A unit that is off returns 0 with *pBits still 0; a negative result is passed on as the
    // failure.
    if (int power = h->ops.IsPowerOn(h, nullptr); power <= 0) {
        return power;
    }
    unsigned value = 0;
    if (!Reg9705Get(kUnit, h, kReg18, &value)) {
        return -1;
    }
    int failed = 0;
    if (value & 0x40) {
        *pBits |= 1;
        ++failed;
    }
    if (value & 0x80) {
        *pBits |= 2;
        ++failed;
    }
    return failed;
}

}  // namespace vexoebox
