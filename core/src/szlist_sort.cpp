// Sorting a list and recording its sort flag.
#include "szlist_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szlist_sort");

using namespace vlibc::szlist;

extern "C" void VLIBCSzListSort(VLIBC_SZLIST *pList, int flags) {
    if (!pList) {
        return;
    }
    if (flags != 0 && !IsSortFlag(flags)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return;
    }
    // A list that already carries a flag is only relabelled.
    if (pList->sortFlags == 0 && flags != 0) {
        RemoveHoles(pList);
        SortItems(pList, flags);
    }
    pList->sortFlags = flags;
}
