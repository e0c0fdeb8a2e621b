// Inserting a copy of a string into a list, growing the block when needed.
#include <limits.h>
#include <stdlib.h>

#include "szlist_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szlist_insert");

using namespace vlibc::szlist;

extern "C" int VLIBCSzListInsert(VLIBC_SZLIST **ppList, int idx, const char *sz) {
    if (!ppList || !*ppList || !sz || idx < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZLIST *l = *ppList;
    size_t cb = strlen(sz) + 1;
    if (cb > static_cast<size_t>(INT_MAX) || idx == INT_MAX) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (IsSortFlag(l->sortFlags)) {
        // The position comes from the order; a failed caseless comparison stops
        // the search where it stood.
        idx = Search(l, sz, l->sortFlags).idx;
    }
    int64_t need = static_cast<int64_t>(cb) + kSlot;
    if (idx > l->nItem) {
        need += int64_t{kSlot} * (idx - l->nItem);
    }
    VLIBC_SZLIST *old = nullptr;
    if (int rc = Reserve(ppList, need, &old); rc != 0) {
        VLIBC_ERR(rc);
        return -1;
    }
    // sz may lie in the old block: it is freed only after the copy.
    vlibc::UniqueMalloc<VLIBC_SZLIST> oldGuard(old);
    l = *ppList;

    l->pszTop -= cb;
    memmove(l->pszTop, sz, cb);
    if (idx < l->nItem) {
        memmove(&l->ppszItem[idx + 1], &l->ppszItem[idx], sizeof(char *) * static_cast<size_t>(l->nItem - idx));
        l->nItem++;
    } else {
        for (int i = l->nItem; i < idx; ++i) {
            l->ppszItem[i] = l->pszEmpty;
        }
        l->nItem = idx + 1;
    }
    l->ppszItem[idx] = l->pszTop;
    l->cbFree -= static_cast<int>(need);
    return idx;
}

extern "C" int VLIBCSzListPush(VLIBC_SZLIST **ppList, const char *sz) {
    if (!ppList || !*ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    return VLIBCSzListInsert(ppList, (*ppList)->nItem, sz);
}

extern "C" int VLIBCSzListUnshift(VLIBC_SZLIST **ppList, const char *sz) { return VLIBCSzListInsert(ppList, 0, sz); }
