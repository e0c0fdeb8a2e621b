// Taking one space out of a list of spaces.
#include "vexo/space_ssd_cache.h"
#include "vlibc/impl/unit.h"

// Unlinks one space from a singly linked list and hands it back on its own, or null when it is not
// in the list.
VLIBC_UNIT("space_split_from_list");

extern "C" SPACE_INFO *VEXOSpaceSplitFromList(SPACE_INFO **ppList, SPACE_INFO *pMember) {
    if (!ppList || !pMember) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return nullptr;
    }
    // Walking the links instead of the nodes lets removal of the head update *ppList without a
    // special case. Nodes are matched by address.
    for (SPACE_INFO **link = ppList; *link; link = &(*link)->pNext) {
        if (*link == pMember) {
            *link = pMember->pNext;
            pMember->pNext = nullptr;
            return pMember;
        }
    }
    return nullptr;
}
