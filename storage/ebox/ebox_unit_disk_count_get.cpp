// The number of disks of a whole unit: the sum over its chips.
#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_disk_count_get");

namespace vexoebox {

int EboxUnitDiskCountGet(EBOX_HANDLE *h) {
    if (!h) {
        return -1;
    }
    int sum = 0;
    for (EBOX_HANDLE *chip = h->pNext; chip; chip = chip->pNext) {
        if (!chip->ops.MaxDiskGet) {
            continue;
        }
        const int n = chip->ops.MaxDiskGet(chip);
        if (n < 0) {
            VLIBC_LOG(LOG_ERR, "failed to get disk number of host %u", static_cast<unsigned>(chip->hostNo));
            return -1;
        }
        sum += n;
    }
    return sum;
}

}  // namespace vexoebox
