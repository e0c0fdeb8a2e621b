#include <stdlib.h>

#include "szhash_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szhash_alloc");

using namespace vlibc::szhash;

extern "C" VLIBC_SZHASH *VLIBCSzHashAlloc(int cbPool) {
    if (cbPool < kMinPool) {
        cbPool = kMinPool;
    }
    size_t cb = sizeof(VLIBC_SZHASH) + kInitialSlots * sizeof(VLIBC_SZHASH_SLOT) + static_cast<size_t>(cbPool);
    auto *p = static_cast<VLIBC_SZHASH *>(calloc(1, cb));
    if (!p) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    p->cbPool = cbPool;
    p->cbPoolFree = cbPool;
    p->nSlot = kInitialSlots;
    p->pszPoolTop = PoolStart(p);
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
    pHash->cbPoolFree = pHash->cbPool;
    pHash->pszPoolTop = PoolStart(pHash);
}
