// The failed power supplies of a unit, as its head chip reports them.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_redundant_power_stat_get");

namespace vexoebox {

int EboxUnitRedundantPowerStatGet(EBOX_HANDLE *h, int *pBits) {
    if (!h || !pBits) {
        VLIBC_LOG(LOG_ERR, "Wrong parameter");
        return -1;
    }
    if (!h->pNext) {
        return -1;
    }
    return UnitForward(h, &EBOX_OPS::RedundantPowerStatGet, 0, pBits);
}

}  // namespace vexoebox
