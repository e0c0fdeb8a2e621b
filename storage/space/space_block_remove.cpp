// Clearing the super block on every disk of a space.
#include "space_block_internal.h"
#include "vexo/space.h"

// Looks up the disks of a space and has the super block removed from that list in one call. A
// failed lookup returns -1 before the removal is tried.
VLIBC_UNIT("space_block_remove");

extern "C" int VEXOSpaceBlockRemove(SPACE_INFO *pSpace) {
    if (!pSpace) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    vexoblock::ListPtr disks = vexoblock::SpaceDisks(pSpace);
    if (!disks) {
        VLIBC_LOG(LOG_ERR, "Failed to enum disks of space '%s'", pSpace->szSpacePath);
        return -1;
    }
    if (VEXOSpaceDiskBlockRemove(disks.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to remove vexo-block of space '%s'", pSpace->szSpacePath);
        return -1;
    }
    return 0;
}
