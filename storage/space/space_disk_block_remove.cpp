// Clearing the super block of disks.
#include <memory>

#include "space_block_internal.h"

VLIBC_UNIT("space_disk_block_remove");

extern "C" int VEXOSpaceDiskBlockRemove(const VLIBC_SZLIST *pDisks) {
    if (!pDisks) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // A fresh block: no magic, version 0, so that a later read finds none.
    std::unique_ptr<VEXO_BLOCK, decltype(&VEXOSpaceBlockFree)> fresh(VEXOSpaceBlockAlloc(), VEXOSpaceBlockFree);
    if (!fresh) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc vexo block");
        return -1;
    }
    if (VEXOSpaceDiskBlockSet(pDisks, fresh.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to clean vexo block");
        return -1;
    }
    return 0;
}
