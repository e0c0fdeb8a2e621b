// Reading one item of a list.
#include "szlist_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szlist_get");

extern "C" const char *VLIBCSzListGet(const VLIBC_SZLIST *pList, int idx) {
    if (!pList || idx < 0 || idx >= pList->nItem) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    return pList->ppszItem[idx];
}
