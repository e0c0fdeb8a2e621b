// The disk lights of a Marvell unit: bit 6 of register 17, clear while lit.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_9705_led_disk_light");

namespace vexoebox {

int EBox9705LedDiskLight(EBOX_HANDLE *h, int on) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (Gate g = ErrorGateCoded(kUnit, h); g != Gate::kClear) {
        return 0;
    }
    return Reg9705Update(kUnit, h, kReg17, 0x40, on ? 0 : 0x40);
}

}  // namespace vexoebox
