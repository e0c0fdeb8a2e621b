// Removing items from a list.  The strings stay in the pool and are returned.
#include "szlist_internal.h"
#include "vlibc_internal.h"

// Takes items out by closing the gap in the pointer array; Pop and Shift go through Remove. The
// string's bytes stay in the pool, so the returned pointer lives only as long as the block.
VLIBC_UNIT("szlist_remove");

using namespace vlibc::szlist;

extern "C" const char *VLIBCSzListRemove(VLIBC_SZLIST *pList, int idx) {
    if (!pList || idx < 0 || idx >= pList->nItem) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    const char *sz = pList->ppszItem[idx];
    memmove(&pList->ppszItem[idx], &pList->ppszItem[idx + 1],
            sizeof(char *) * static_cast<size_t>(pList->nItem - idx - 1));
    pList->nItem--;
    // Only the slot becomes free room, not the string's bytes.
    pList->cbFree += kSlot;
    return sz;
}

extern "C" const char *VLIBCSzListPop(VLIBC_SZLIST *pList) {
    if (!pList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    // An empty list gives index -1, which Remove rejects.
    return VLIBCSzListRemove(pList, pList->nItem - 1);
}

extern "C" const char *VLIBCSzListShift(VLIBC_SZLIST *pList) { return VLIBCSzListRemove(pList, 0); }

extern "C" void VLIBCSzListRemoveAll(VLIBC_SZLIST *pList) {
    if (!pList) {
        return;
    }
    pList->nItem = 0;
    pList->cbFree = pList->cbAlloc - kHeader;
    // Later inserts overwrite the old strings.
    pList->pszTop = End(pList);
}
