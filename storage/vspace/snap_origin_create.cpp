// The snapshot origin of a volume record: created once, resized, removed.
#include <string.h>

#include "vexo/snap_origin.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("snap_origin_create");

extern "C" int VEXOSnapOriginCreate(SPACE_INFO *pSpace, const char *szDevBelow) {
    if (!pSpace) {
        return -1;
    }
    // The record remembers a device that exists: it is never created twice.
    if (pSpace->szSnapOriginPath[0]) {
        return 0;
    }
    return VEXOSnapOriginDmCreate(szDevBelow, pSpace->szReferencePath, pSpace->szSnapOriginPath,
                                  sizeof pSpace->szSnapOriginPath);
}
