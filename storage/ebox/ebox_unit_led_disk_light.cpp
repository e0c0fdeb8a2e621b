// The disk lights of a unit: every chip that has them.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_led_disk_light");

namespace vexoebox {

int EboxUnitLedDiskLight(EBOX_HANDLE *h, int on) {
    if (!h) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    for (EBOX_HANDLE *chip = h->pNext; chip; chip = chip->pNext) {
        if (chip->ops.LedDiskLight && chip->ops.LedDiskLight(chip, on) == 0) {
            return 0;
        }
    }
    return 1;
}

}  // namespace vexoebox
