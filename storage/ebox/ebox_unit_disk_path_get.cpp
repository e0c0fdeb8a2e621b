// The disk paths of a whole unit: the lists of its chips joined by ",".
#include <stdio.h>
#include <string.h>

#include "ebox_internal.h"

VLIBC_UNIT("ebox_unit_disk_path_get");

namespace vexoebox {

int EboxUnitDiskPathGet(EBOX_HANDLE *h, char *szBuf, int cbBuf) {
    if (!h || !szBuf || cbBuf < kListSize) {
        return 0;
    }
    szBuf[0] = '\0';
    size_t len = 0;
    const size_t size = static_cast<size_t>(cbBuf);
    for (EBOX_HANDLE *chip = h->pNext; chip; chip = chip->pNext) {
        if (!chip->ops.DiskPathGet) {
            continue;
        }
        char list[kListSize];
        if (!chip->ops.DiskPathGet(chip, list, sizeof list)) {
            VLIBC_LOG(LOG_ERR, "Failed to get disk path of Host %u", static_cast<unsigned>(chip->hostNo));
            return 0;
        }
        // One text that splits at "," like a single chip's list; cut by the buffer's end.
        snprintf(szBuf + len, size - len, "%s%s", len ? "," : "", list);
        len = strlen(szBuf);
    }
    return 1;
}

}  // namespace vexoebox
