// Elements of a data-partition plan.
#include "vexo/space_partition.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/unit.h"

// Allocates zeroed plan elements, each with a disk list of its own, and chains them in the order
// they are pushed.
VLIBC_UNIT("space_partition_alloc");

extern "C" SPACE_PARTITION *VEXOSpacePartitionAlloc(void) {
    // Zeroing leaves pNext null, which is how the push finds the end of the chain.
    auto *p = static_cast<SPACE_PARTITION *>(calloc(1, sizeof(SPACE_PARTITION)));
    if (!p) {
        VLIBC_LOG(LOG_ERR, "failed to allocate for partition list, err='%m'");
        return nullptr;
    }
    if (!(p->pDisks = VLIBCSzListAlloc(128))) {
        VLIBC_LOG(LOG_ERR, "failed to allocate for partition list, errno=0x%X", VLIBCErrGet());
        free(p);
        return nullptr;
    }
    return p;
}

extern "C" int VEXOSpacePartitionPush(SPACE_PARTITION **ppList, SPACE_PARTITION *pPart) {
    if (!ppList || !pPart) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    SPACE_PARTITION **pp = ppList;
    // pp is the link to fill, the head or an element's pNext, so an empty list needs no special
    // case.
    while (*pp) {
        pp = &(*pp)->pNext;
    }
    *pp = pPart;
    return 0;
}
