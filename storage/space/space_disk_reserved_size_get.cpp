// The sectors a disk keeps in front of (and around) its data partitions.
#include "../partition/partition_internal.h"
#include "vexo/partition.h"
#include "vexo/space_partition.h"
#include "vlibc/err.h"
#include "vlibc/impl/unit.h"

// Adds up, in sectors, the parts of the reserve that the request's flags ask for: the layout's
// own, the logical gap and the alignment tail. A null request, a failed version lookup or a zero
// disk size with the align flag gives 0 for the whole sum.
VLIBC_UNIT("space_disk_reserved_size_get");

extern "C" uint64_t VEXOSpaceDiskReservedSizeGet(const SPACE_RESERVED_REQUEST *pReq) {
    if (!pReq) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return 0;
    }
    uint64_t reserved = 0;
    if (pReq->flags & SPACE_RESERVED_LAYOUT) {
        int version = 0;
        if (pReq->pVersion) {
            version = *pReq->pVersion;
        } else if (VEXOPartitionVersionGet(&version) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get layout partition, errno=0x%X", VLIBCErrGet());
            return 0;
        }
        reserved += vexopart::LayoutReserve(version);
    }
    if (pReq->flags & SPACE_RESERVED_LOGICAL_GAP) {
        reserved += SPACE_LOGICAL_GAP_SECTORS;
    }
    if (pReq->flags & SPACE_RESERVED_ALIGN) {
        if (pReq->ullDiskSize == 0) {
            VLIBC_LOG(LOG_ERR, "Bad parameters");
            return 0;
        }
        // The tail beyond the last multiple of 32: a disk of 1000 sectors gives 8, leaving 992.
        reserved += pReq->ullDiskSize % 32;
    }
    return reserved;
}
