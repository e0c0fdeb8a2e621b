// Deleting the data partitions of the disks of one plan element.
#include "vexo/partition.h"
#include "space_partition_internal.h"
#include "vexo/space_partition.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/unit.h"

// Deletes the data partitions on the disks of a single plan element, without following the list to
// the next one. The second function decides by the element's partition number whether this may be
// done at all.
VLIBC_UNIT("space_disk_data_partition_clean");

extern "C" int VEXOSpaceDiskDataPartitionClean(const SPACE_PARTITION *pPart) {
    if (!pPart) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The first failing disk ends the loop, with the disks before it already cleaned.
    for (int i = 0; pPart->pDisks && i < pPart->pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pPart->pDisks, i);
        VLIBC_LOG(LOG_ERR, "[Info] Clean data partition on %s", disk);
        if (VEXOPartitionClean(disk, PARTITION_CLEAN_DATA) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to clean data partition of %s", disk);
            return -1;
        }
    }
    return 0;
}

void SpaceDiskDataPartitionCleanFirst(const SPACE_PARTITION *pPlan) {
    // The clean call takes no partition number, so it cannot spare partition 5 for a plan that
    // starts at 6.
    if (pPlan && pPlan->num > 5) {
        VLIBC_LOG(LOG_DEBUG, "Keep the data partitions of the disks of partition %d", pPlan->num);
        return;
    }
    VEXOSpaceDiskDataPartitionClean(pPlan);
}
