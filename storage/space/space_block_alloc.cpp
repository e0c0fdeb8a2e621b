// Allocating, freeing and resetting a space super block.
#include "space_block_internal.h"
#include "vlibc/szlist.h"

// Manages the life of a VEXO_BLOCK together with the RAID UUID list it owns: the two are allocated
// as a pair, freed as a pair, and cleared for reuse without giving up the list.
VLIBC_UNIT("space_block_alloc");

namespace {

constexpr int kUuidListSize = 128;

}  // namespace

extern "C" VEXO_BLOCK *VEXOSpaceBlockAlloc(void) {
    vlibc::UniqueMalloc<VEXO_BLOCK> block(static_cast<VEXO_BLOCK *>(calloc(1, sizeof(VEXO_BLOCK))));
    if (!block.get() || !(block.get()->pRaidUuidList = VLIBCSzListAlloc(kUuidListSize))) {
        VLIBC_LOG(LOG_ERR, "failed to alloc VEXO_BLOCK, errno=%m");
        return nullptr;
    }
    block.get()->cacheMode = VEXO_BLOCK_CACHE_NONE;
    return block.release();
}

extern "C" void VEXOSpaceBlockFree(VEXO_BLOCK *pBlock) {
    if (pBlock) {
        VLIBCSzListFree(pBlock->pRaidUuidList);
        free(pBlock);
    }
}

extern "C" void VEXOSpaceBlockReset(VEXO_BLOCK *pBlock) {
    if (!pBlock) {
        return;
    }
    // Saved before the memset wipes the pointer, which would leak the list. A block that had none
    // still has none afterwards.
    VLIBC_SZLIST *uuids = pBlock->pRaidUuidList;
    memset(pBlock, 0, sizeof *pBlock);
    pBlock->version = VEXO_BLOCK_VERSION;
    pBlock->cacheMode = VEXO_BLOCK_CACHE_NONE;
    if (uuids) {
        VLIBCSzListRemoveAll(uuids);
    }
    pBlock->pRaidUuidList = uuids;
}
