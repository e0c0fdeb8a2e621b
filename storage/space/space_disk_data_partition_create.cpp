// Creating the data partitions of a plan.
#include "vexo/partition.h"
#include "space_partition_internal.h"
#include "vexo/space_partition.h"
#include "vlibc/conf.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/unit.h"

// Turns a plan into partitions on disk, in one of two ways picked by the layout. The primary way
// cleans and partitions disk by disk; the logical way cleans once and then adds one numbered
// partition per plan element to each disk of that element. Nothing is rolled back: on a failure
// the partitions made so far stay.
VLIBC_UNIT("space_disk_data_partition_create");

namespace {

// The highest logical partition number made.
constexpr int kLastLogical = 15;

int CreatePrimary(const SPACE_PARTITION *pPlan) {
    for (const SPACE_PARTITION *p = pPlan; p; p = p->pNext) {
        for (int i = 0; p->pDisks && i < p->pDisks->nItem; ++i) {
            const char *disk = VLIBCSzListGet(p->pDisks, i);
            VLIBC_LOG(LOG_ERR, "[Info] Create primary data partition on %s", disk);
            // The data partitions go just before the new one is made, so this loop has not touched
            // the later disks when it stops at a failure.
            VEXOPartitionClean(disk, PARTITION_CLEAN_DATA);
            if (VEXOPartitionCreate(disk, PARTITION_CREATE_DATA, nullptr) != 0) {
                VLIBC_LOG(LOG_ERR, "Failed to create single primary partition of %s", disk);
                return -1;
            }
        }
    }
    return 0;
}

int CreateLogical(const SPACE_PARTITION *pPlan) {
    int version = 0;
    if (VEXOPartitionVersionGet(&version) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get partition layout");
        return -1;
    }
    // 0xFD marks a partition as Linux RAID autodetect, 0x83 as plain Linux.
    const uint32_t type = VLIBCConfSupportRaid() ? 0xFD : 0x83;
    // This has to come before the loop: the same disk may be in several elements, and cleaning it
    // again for partition 6 would delete the partition 5 just made.
    SpaceDiskDataPartitionCleanFirst(pPlan);
    // The first element numbered 16 or more ends the loop, and the result is still 0.
    for (const SPACE_PARTITION *p = pPlan; p && p->num <= kLastLogical; p = p->pNext) {
        for (int i = 0; p->pDisks && i < p->pDisks->nItem; ++i) {
            const char *disk = VLIBCSzListGet(p->pDisks, i);
            VLIBC_LOG(LOG_ERR, "[Info] Create multiple logical partition on %s, partNo: %d", disk, p->num);
            if (VEXOPartitionLogicalCreate(disk, &version, p->num, p->ullSize, type) != 0) {
                VLIBC_LOG(LOG_ERR, "Failed to create multiple logical partition of %s, partNo: %d, size: %llu", disk,
                          p->num, (unsigned long long)p->ullSize);
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace

extern "C" int VEXOSpaceDiskDataPartitionCreate(SPACE_DATA_LAYOUT layout, const SPACE_PARTITION *pPlan) {
    if (!pPlan) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    switch (layout) {
    case SPACE_DATA_LAYOUT_PRIMARY: return CreatePrimary(pPlan);
    case SPACE_DATA_LAYOUT_LOGICAL: return CreateLogical(pPlan);
    default: return 0;  // whole disks: nothing to create
    }
}
