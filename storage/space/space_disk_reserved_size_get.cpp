// The sectors a disk keeps in front of (and around) its data partitions.
#include "vexo/partition.h"
#include "vexo/space_partition.h"
#include "vlibc/err.h"
#include "vlibc_internal.h"

VLIBC_UNIT("space_disk_reserved_size_get");

namespace {

// The sectors in front of the data area of a layout version: the start of partition 1, the
// system and swap partitions and the gap of the layout table.
uint64_t LayoutReserve(int version) {
    switch (version) {
    case 2: return 6281415;
    case 6: return 9430155;
    case 1: return 2634660;
    default: return 0x900000;
    }
}

}  // namespace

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
        reserved += LayoutReserve(version);
    }
    if (pReq->flags & SPACE_RESERVED_LOGICAL_GAP) {
        reserved += SPACE_LOGICAL_GAP_SECTORS;
    }
    if (pReq->flags & SPACE_RESERVED_ALIGN) {
        if (pReq->ullDiskSize == 0) {
            VLIBC_LOG(LOG_ERR, "Bad parameters");
            return 0;
        }
        reserved += pReq->ullDiskSize % 32;
    }
    return reserved;
}
