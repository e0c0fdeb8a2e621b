// Where the disks of a space are.
#include "vexo/disk.h"
#include "vexo/space.h"
#include "vlibc/impl/unit.h"

// Sorts disks by where their paths say they are, counts internal and EUNIT disks, and derives one
// container type from the counts. Paths that cannot be parsed, and disks of other types, are left
// out of the counts.
VLIBC_UNIT("space_disk_list_container_type");

extern "C" int VEXOSpaceDiskListContainerType(const VLIBC_SZLIST *pDisks, SPACE_CONTAINER_INFO *pResult) {
    if (!pDisks || !pResult) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int internal = 0;
    int eunit = 0;
    int firstUnit = 0;
    bool severalUnits = false;
    for (int i = 0; i < pDisks->nItem; ++i) {
        const char *path = VLIBCSzListGet(pDisks, i);
        DISK_PATH_INFO info;
        if (!path || VEXODiskPathParse(path, &info) != 0) {
            VLIBC_LOG(LOG_DEBUG, "Bad disk path: %s", path ? path : "");
            continue;
        }
        if (info.diskType == DISK_TYPE_INTERNAL) {
            ++internal;
        } else if (info.diskType == DISK_TYPE_EUNIT) {
            // The first EUNIT disk sets the unit the later ones are compared with: units 1, 1, 2
            // raise the flag at the third.
            if (eunit++ == 0) {
                firstUnit = info.unitIndex;
            } else if (info.unitIndex != firstUnit) {
                severalUnits = true;
            }
        }
    }
    pResult->internalCount = internal;
    pResult->eunitCount = eunit;
    // Two EUNIT disks in different units are mixed even without an internal disk.
    if (eunit > 0 && (internal > 0 || severalUnits)) {
        pResult->containerType = SPACE_CONTAINER_MIXED;
    } else if (internal > 0) {
        pResult->containerType = SPACE_CONTAINER_INTERNAL;
    } else if (eunit > 0) {
        pResult->containerType = SPACE_CONTAINER_EUNIT;
    } else {
        // Reached for an empty list or when no disk counted; both counts are then stored as 0, but
        // the type is not set.
        VLIBC_LOG(LOG_ERR, "Impossible!! internal/ebox disk Count are both 0");
        return -1;
    }
    return 0;
}
