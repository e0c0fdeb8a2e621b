/*
 * Creates, frees and empties a string hash kept in one malloc block, so a single free releases its
 * slots and pool together.
 */
#include <stdlib.h>

#include "szhash_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szhash_alloc");

using namespace vlibc::szhash;

extern "C" VLIBC_SZHASH *VLIBCSzHashAlloc(int cbPool) {
    VLIBC_SZHASH *p = NewBlock(kInitialSlots, cbPool < kMinPool ? kMinPool : cbPool);
    if (!p) {
        VLIBC_ERR(VLIBC_E_NOMEM);
    }
    return p;
}

extern "C" void VLIBCSzHashFree(VLIBC_SZHASH *pHash) { free(pHash); }

extern "C" void VLIBCSzHashClear(VLIBC_SZHASH *pHash) {
    if (!pHash) {
        return;
    }
    for (int i = 0; i < pHash->nSlot; ++i) {
        pHash->slots[i].szKey = nullptr;  // used slots become deleted, the value pointer stays
    }
    pHash->nItem = 0;
    // The old text is not erased, but later sets overwrite it from the pool's start.
    pHash->cbPoolFree = pHash->cbPool;
    pHash->pszPoolTop = PoolStart(pHash);
    ClearAids(pHash);
}
