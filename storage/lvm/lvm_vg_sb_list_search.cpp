// Finding a volume group by its UUID or one of its physical volumes.
#include "lvm_internal.h"
#include "vlibc/szlist.h"

// Walks a linked list of volume groups and hands back the first one that matches the query,
// returning 1 on a hit, 0 on none and -1 on bad arguments.
VLIBC_UNIT("lvm_vg_sb_list_search");

extern "C" int VEXOLvmVgSbListSearch(const LVM_VG_SB_LIST *pList, const LVM_VG_SB_QUERY *pQuery,
                                     LVM_VG_SB **ppFound) {
    if (!pQuery || !ppFound) {
        VLIBC_LOG(LOG_DEBUG, "Bad parameters");
        return -1;
    }
    *ppFound = nullptr;
    for (; pList; pList = pList->pNext) {
        LVM_VG_SB *sb = pList->pVgSb;
        if (!sb) {
            continue;
        }
        // Either key alone is enough. A null key is skipped, so a query with both keys null
        // matches nothing.
        if ((pQuery->szVgUuid && strcmp(pQuery->szVgUuid, sb->szUuid) == 0) ||
            (pQuery->szPvPath && sb->pPvList && VLIBCSzListFind(sb->pPvList, pQuery->szPvPath) >= 0)) {
            *ppFound = sb;
            return 1;
        }
    }
    return 0;
}
