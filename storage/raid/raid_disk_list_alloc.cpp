// Member nodes.
#include <stdlib.h>
#include <syslog.h>

#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

// Allocates, links and frees the heap nodes of a singly linked member list. Pushing puts a node in
// front, so a walk meets the last one pushed first, and the list then owns it.
VLIBC_UNIT("raid_disk_list_alloc");

extern "C" RAID_DISK_LIST *VEXORaidDiskListAlloc(void) {
    auto *node = static_cast<RAID_DISK_LIST *>(calloc(1, sizeof(RAID_DISK_LIST)));
    if (!node) {
        VLIBC_LOG(LOG_DEBUG, "Failed to alloc disk list, errno = %m");
        VLIBC_ERR(VLIBC_E_NOMEM);
    }
    return node;
}

extern "C" int VEXORaidDiskListPush(RAID_DISK_LIST **ppList, RAID_DISK_LIST *pNode) {
    if (!ppList || !pNode) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    // Overwrites the node's own link, so nodes must be pushed one by one, not as a chain.
    pNode->pNext = *ppList;
    *ppList = pNode;
    return 0;
}

extern "C" void VEXORaidDiskListFree(RAID_DISK_LIST *pList) {
    while (pList) {
        RAID_DISK_LIST *next = pList->pNext;
        free(pList);
        pList = next;
    }
}
