/*
 * Keeps one error code per item and a plug-in failure flag in a single growable block.
 * VLIBCMResultAlloc makes it with no items, and VLIBCMResultInit must set the item count before
 * codes can be stored. Init may move or free the block, so callers go on with the pointer it
 * returns.
 */
#include <stdlib.h>

#include "vlibc/mresult.h"
#include "vlibc_internal.h"

VLIBC_UNIT("mresult");

// A new block holds 16 items; the room needed for n items is 16 + 4 * n bytes.
static constexpr int kInitialAlloc = 80;
static constexpr size_t kHeader = 16;

static_assert(sizeof(VLIBC_MRESULT) <= kHeader, "the header must fit its counted room");

extern "C" VLIBC_MRESULT *VLIBCMResultAlloc(void) {
    auto *p = static_cast<VLIBC_MRESULT *>(calloc(1, kInitialAlloc));
    if (!p) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return nullptr;
    }
    p->cbAlloc = kInitialAlloc;
    return p;
}

extern "C" void VLIBCMResultFree(VLIBC_MRESULT *pResult) { free(pResult); }

extern "C" VLIBC_MRESULT *VLIBCMResultInit(VLIBC_MRESULT *pResult, unsigned int nItems, int iCode) {
    VLIBC_CHECK_ARG(NULL != pResult, nullptr);
    size_t need = kHeader + sizeof(int) * static_cast<size_t>(nItems);
    if (need > static_cast<size_t>(pResult->cbAlloc)) {
        // Rounds to a multiple of 8 above need: 17 items need 84 bytes and get 88, 18 need 88 and
        // get 96.
        size_t cb = need / 8 * 8 + 8;
        // cbAlloc is an int, so a larger size counts as out of memory.
        VLIBC_MRESULT *grown = cb <= 0x7FFFFFFF ? static_cast<VLIBC_MRESULT *>(realloc(pResult, cb)) : nullptr;
        if (!grown) {
            // A failed realloc keeps the old block; it is freed here, so after a null result the
            // caller must not free it again.
            free(pResult);
            VLIBC_ERR(VLIBC_E_NOMEM);
            return nullptr;
        }
        pResult = grown;
        pResult->cbAlloc = static_cast<int>(cb);
    }
    pResult->pluginFailed = 0;
    pResult->nItems = nItems;
    for (unsigned int i = 0; i < nItems; ++i) {
        pResult->coreErr[i] = iCode;
    }
    return pResult;
}

extern "C" int VLIBCMResultSetCoreError(VLIBC_MRESULT *pResult, int idx, int iCode) {
    VLIBC_CHECK_ARG(NULL != pResult, -1);
    VLIBC_CHECK_ARG(0 <= idx && (unsigned int)idx < pResult->nItems, -1);
    pResult->coreErr[idx] = iCode;
    return 0;
}

extern "C" int *VLIBCMResultCoreErrorsGet(VLIBC_MRESULT *pResult) {
    VLIBC_CHECK_ARG(NULL != pResult, nullptr);
    // Null also means that there are no items.
    return pResult->nItems ? pResult->coreErr : nullptr;
}

extern "C" int VLIBCMResultSetPluginError(VLIBC_MRESULT *pResult) {
    VLIBC_CHECK_ARG(NULL != pResult, -1);
    pResult->pluginFailed = 1;
    return 0;
}

extern "C" int VLIBCMResultPluginSuccess(const VLIBC_MRESULT *pResult) {
    VLIBC_CHECK_ARG(NULL != pResult, 0);
    return pResult->pluginFailed ? 0 : 1;
}
