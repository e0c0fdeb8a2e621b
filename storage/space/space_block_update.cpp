// Bringing the super blocks of a space up to date after one of its arrays was added or replaced.
#include "space_block_internal.h"
#include "vexo/space.h"
#include "vexo/space_partition.h"
#include "vlibc/szlist.h"

// Builds a fresh block from the space and the RAID path, adjusts its cross flag and RAID UUID list
// in memory, and only then writes it, first to the new disks and then to the disks of the space. A
// failure before the first write returns -1 with no block written.
VLIBC_UNIT("space_block_update");

extern "C" int VEXOSpaceBlockUpdate(const VEXO_BLOCK_UPDATE_PARAM *pParam) try {
    if (!pParam || !pParam->pSpace) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    vexoblock::BlockPtr block(VEXOSpaceBlockAlloc(), VEXOSpaceBlockFree);
    vexoblock::ListPtr spaceDisks(VLIBCSzListAlloc(64), VLIBCSzListFree);
    vexoblock::ListPtr allDisks(VLIBCSzListAlloc(256), VLIBCSzListFree);
    if (!block || !spaceDisks || !allDisks) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    // The enumeration takes the list's address and can change the pointer, so spaceDisks gives up
    // ownership for the call and takes it back before the count is tested; the error return then
    // frees the list too.
    VLIBC_SZLIST *list = spaceDisks.release();
    const int count = VEXOSpaceDiskEnum(pParam->pSpace, &list);
    spaceDisks.reset(list);
    if (count <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum space disk: ret=%d", count);
        return -1;
    }
    VEXO_BLOCK_INIT_PARAM init = {};
    init.kind = VEXO_BLOCK_INIT_SPACE;
    init.pSpace = pParam->pSpace;
    init.szRaidPath = pParam->szRaidPath;
    VEXOSpaceBlockInit(&init, block.get());

    // The merged list serves only the cross flag: 4 disks in the space and 2 new ones are judged
    // as 6 entries.
    list = allDisks.release();
    bool ok = true;
    for (const VLIBC_SZLIST *from : {static_cast<const VLIBC_SZLIST *>(spaceDisks.get()),
                                     static_cast<const VLIBC_SZLIST *>(pParam->pNewDisks)}) {
        for (int i = 0; from && ok && i < from->nItem; ++i) {
            ok = VLIBCSzListPush(&list, VLIBCSzListGet(from, i)) >= 0;
        }
    }
    allDisks.reset(list);
    if (!ok) {
        return -1;
    }
    block->isCross = vexoblock::CrossFlag(allDisks.get());

    if (pParam->szOldUuid) {
        const int idx = VLIBCSzListFind(block->pRaidUuidList, pParam->szOldUuid);
        // An old UUID that is not in the list changes nothing and is no error; one that is found
        // needs a new UUID for its slot.
        if (idx >= 0 && (!pParam->szNewUuid || VLIBCSzListSet(&block->pRaidUuidList, idx, pParam->szNewUuid) < 0)) {
            VLIBC_LOG(LOG_ERR, "Fail to update RAID UUID of vexoblock");
            return -1;
        }
    }
    if (VEXOSpaceDiskBlockSet(pParam->pNewDisks, block.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set disk vexo block");
        return -1;
    }
    if (VEXOSpaceBlockSet(pParam->pSpace, block.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set space vexo block");
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
