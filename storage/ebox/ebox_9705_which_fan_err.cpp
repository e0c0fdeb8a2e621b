// The failed fans of a Marvell unit: the low bits of register 18, one per fan.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_9705_which_fan_err");

namespace vexoebox {

int EBox9705WhichFanErr(EBOX_HANDLE *h, unsigned *) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return g == Gate::kFailed ? -1 : 0;
    }
    if (!h->ops.IsPowerOn || !h->ops.MaxFanGet) {
        VLIBC_ERR(VEXO_EBOX_E_NOSLOT);
        return -1;
    }
    if (h->ops.IsPowerOn(h, nullptr) <= 0) {
        return 0;
    }
    int fans = h->ops.MaxFanGet(h);
    if (fans <= 0) {
        return fans;
    }
    unsigned value = 0;
    if (!Reg9705Get(kUnit, h, kReg18, &value)) {
        return -1;
    }
    if (fans > 31) {
        fans = 31;
    }
    return static_cast<int>(value & ((1u << fans) - 1));
}

}  // namespace vexoebox
