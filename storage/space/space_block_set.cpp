// Writing the super block to every disk of a space.
#include "space_block_internal.h"
#include "vexo/space.h"
#include "vexo/space_partition.h"

// Writes one caller-filled block to the disks that the space is found to have at the time of the
// call. VEXOSpaceBlockUpdate writes its new disks itself before it calls this.
VLIBC_UNIT("space_block_set");

extern "C" int VEXOSpaceBlockSet(SPACE_INFO *pSpace, const VEXO_BLOCK *pBlock) {
    if (!pSpace || !pBlock) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    vexoblock::ListPtr disks = vexoblock::SpaceDisks(pSpace);
    if (!disks) {
        VLIBC_LOG(LOG_ERR, "Failed to enum disks of space '%s'", pSpace->szSpacePath);
        return -1;
    }
    if (VEXOSpaceDiskBlockSet(disks.get(), pBlock) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set disk block of space '%s'", pSpace->szSpacePath);
        return -1;
    }
    return 0;
}
