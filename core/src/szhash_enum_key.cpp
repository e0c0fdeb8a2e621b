/*
 * Counts the used slots of a hash and, when given a list, also pushes their keys to it in slot
 * order.
 */
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szhash_enum_key");

extern "C" int VLIBCSzHashEnumKey(const VLIBC_SZHASH *pHash, VLIBC_SZLIST **ppList) {
    if (!pHash) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int n = 0;
    for (int i = 0; i < pHash->nSlot; ++i) {
        const char *szKey = pHash->slots[i].szKey;
        if (!szKey) {
            continue;
        }
        // Keys pushed before a failure stay in the list.
        if (ppList && VLIBCSzListPush(ppList, szKey) < 0) {
            return -1;
        }
        ++n;
    }
    return n;
}
