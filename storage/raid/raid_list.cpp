// Lists of arrays.
#include <stdlib.h>
#include <syslog.h>

#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

// Keeps array records in a singly linked list whose nodes own them. A successful push hands the
// record over; after a failed one it still belongs to the caller.
VLIBC_UNIT("raid_list");

extern "C" int VEXORaidListPush(RAID_LIST **ppList, RAID_INFO *pInfo) {
    if (!ppList || !pInfo) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    auto *node = static_cast<RAID_LIST *>(calloc(1, sizeof(RAID_LIST)));
    if (!node) {
        VLIBC_LOG(LOG_DEBUG, "Failed to allocate, errno=%m");
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    node->pInfo = pInfo;
    if (!*ppList) {
        *ppList = node;
    } else {
        // Right behind the head: first, last, ..., second.
        node->pNext = (*ppList)->pNext;
        (*ppList)->pNext = node;
    }
    return 0;
}

extern "C" void VEXORaidListFree(RAID_LIST *pList) {
    if (!pList) {
        return;
    }
    // Only the head's count matters. With 2 the call lowers it to 1 and keeps the list; the next
    // call frees all nodes and records.
    if (pList->refCount >= 2) {
        --pList->refCount;
        return;
    }
    while (pList) {
        RAID_LIST *next = pList->pNext;
        VEXORaidInfoFree(pList->pInfo);
        free(pList);
        pList = next;
    }
}

// A null list is an error, not a count of 0, and nodes without a record are not counted.
extern "C" int VEXORaidListCount(const RAID_LIST *pList) {
    if (!pList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int n = 0;
    for (; pList; pList = pList->pNext) {
        n += pList->pInfo != nullptr;
    }
    return n;
}
