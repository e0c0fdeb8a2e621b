// The super block of a space.
#include "space_block_internal.h"
#include "vexo/space.h"
#include "vexo/space_task.h"

// Finds the super block of a space: a single-device space is read through its own path, any other
// array by array until one yields a block.
VLIBC_UNIT("space_block_get");

extern "C" int VEXOSpaceBlockGet(SPACE_INFO *pSpace, VEXO_BLOCK *pBlock) {
    if (!pSpace || !pBlock) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (pSpace->deviceType == SPACE_DEVICE_SINGLE) {
        return VEXOSpaceDiskBlockGet(pSpace->szSpacePath, pBlock);
    }
    for (const RAID_LIST *r = pSpace->pRaidList; r; r = r->pNext) {
        if (!r->pInfo) {
            continue;
        }
        // A failing array is only logged, so a later one can still supply the block.
        const int rc = VEXOSpaceRaidBlockGet(r->pInfo, pBlock);
        if (rc == 1) {
            return 1;
        }
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "failed to get RAID block of [%s]", r->pInfo->szDevPath);
        }
    }
    return 0;
}
