// Replacing the string of one item.
#include <limits.h>

#include "szlist_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szlist_set");

using namespace vlibc::szlist;

extern "C" int VLIBCSzListSet(VLIBC_SZLIST **ppList, int idx, const char *sz) {
    if (!ppList || !*ppList || !sz || idx < 0 || idx >= (*ppList)->nItem) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VLIBC_SZLIST *l = *ppList;
    size_t cb = strlen(sz) + 1;
    if (cb > static_cast<size_t>(INT_MAX)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueMalloc<VLIBC_SZLIST> oldGuard;
    char *old = l->ppszItem[idx];
    if (cb <= strlen(old) + 1) {
        // sz may overlap the old string (a part of it, or the item itself).
        memmove(old, sz, cb);
    } else {
        VLIBC_SZLIST *oldBlock = nullptr;
        if (int rc = Reserve(ppList, static_cast<int64_t>(cb), &oldBlock); rc != 0) {
            VLIBC_ERR(rc);
            return -1;
        }
        // sz may lie in the old block: it is freed only after the copy.
        oldGuard.reset(oldBlock);
        l = *ppList;
        l->pszTop -= cb;
        memmove(l->pszTop, sz, cb);
        l->ppszItem[idx] = l->pszTop;
        l->cbFree -= static_cast<int>(cb);
    }
    if (!IsSortFlag(l->sortFlags)) {
        return idx;
    }
    char *item = l->ppszItem[idx];
    SortItems(l, l->sortFlags);
    SearchResult r = Search(l, item, l->sortFlags);
    if (r.found) {
        return r.idx;
    }
    // The caseless comparison failed on this string: find the item itself.
    for (int i = 0; i < l->nItem; ++i) {
        if (l->ppszItem[i] == item) {
            return i;
        }
    }
    return -1;
}
