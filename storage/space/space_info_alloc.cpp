// Space records and their lists.
#include "vexo/space.h"
#include "vlibc/impl/unit.h"

// Allocates zeroed space records, links them in order and frees whole lists with what hangs on
// them.
VLIBC_UNIT("space_info_alloc");

extern "C" SPACE_INFO *VEXOSpaceInfoAlloc(void) {
    auto *space = static_cast<SPACE_INFO *>(calloc(1, sizeof(SPACE_INFO)));
    if (!space) {
        VLIBC_LOG(LOG_DEBUG, "Failed to alloc space, errno = %m");
    }
    return space;
}

extern "C" int VEXOSpaceInfoPush(SPACE_INFO **ppList, SPACE_INFO *pSpace) {
    if (!ppList || !pSpace) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Cuts off any followers, so pSpace must be a single record; it belongs to the list from here
    // on.
    pSpace->pNext = nullptr;
    SPACE_INFO **tail = ppList;
    while (*tail) {
        tail = &(*tail)->pNext;
    }
    *tail = pSpace;
    return 0;
}

extern "C" void VEXOSpaceInfoFree(SPACE_INFO *pList) {
    while (pList) {
        // Read first, since the record is gone after free.
        SPACE_INFO *next = pList->pNext;
        VEXOLvmVgInfoRelease(pList->pVg);
        VEXORaidListFree(pList->pRaidList);
        free(pList);
        pList = next;
    }
}
