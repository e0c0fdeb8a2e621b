// Removing the snapshot origin of a volume record.
#include "vexo/snap_origin.h"
#include "vlibc/impl/unit.h"

// Removes the recorded device and then forgets its path; nothing recorded counts as success.
VLIBC_UNIT("snap_origin_delete");

extern "C" int VEXOSnapOriginDelete(SPACE_INFO *pSpace) {
    if (!pSpace || !pSpace->szSnapOriginPath[0]) {
        return 0;
    }
    if (VEXOSnapOriginDmRemove(pSpace->szReferencePath, pSpace->szSnapOriginPath) != 0) {
        VLIBC_LOG(LOG_ERR, "Deleting snapshot-origin of %s fail\n", pSpace->szSpacePath);
        return -1;
    }
    // Cleared only after the removal succeeded, so a failed one can be retried.
    pSpace->szSnapOriginPath[0] = '\0';
    return 0;
}
