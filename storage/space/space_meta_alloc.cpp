// Space meta records and their lists.
#include "vexo/space_meta.h"
#include "vlibc/impl/unit.h"

// Makes zeroed records, appends them in order to a singly linked list that starts as a null head,
// and frees a whole list.
VLIBC_UNIT("space_meta_alloc");

extern "C" SPACE_META *VEXOSpaceMetaAlloc(void) { return static_cast<SPACE_META *>(calloc(1, sizeof(SPACE_META))); }

extern "C" int VEXOSpaceMetaPush(SPACE_META **ppList, SPACE_META *pMeta) {
    if (!ppList || !pMeta) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // An old link is cut, so pushing a chain adds only its first record.
    pMeta->pNext = nullptr;
    SPACE_META **tail = ppList;
    while (*tail) {
        tail = &(*tail)->pNext;
    }
    *tail = pMeta;
    return 0;
}

extern "C" void VEXOSpaceMetaFree(SPACE_META *pList) {
    while (pList) {
        SPACE_META *next = pList->pNext;
        free(pList);
        pList = next;
    }
}
