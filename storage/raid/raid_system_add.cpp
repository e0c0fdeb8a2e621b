// Adding a disk to the system arrays: partition 1 to /dev/md0, partition 2 to /dev/md1.
#include "raid_internal.h"
#include "vexo/disk.h"
#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

// Joins the disk's partitions to the arrays one after the other, root first; the swap step runs
// only for a disk assigned to swap, and its failure returns -1 with partition 1 already added to
// /dev/md0.
VLIBC_UNIT("raid_system_add");

extern "C" int VEXORaidSystemAdd(const char *szDiskPath) try {
    if (!szDiskPath) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    char part[128] = "";
    if (VEXODiskDevicePartitionPathGet(szDiskPath, 1, part, sizeof part) != 0 || VEXORaidAdd("/dev/md0", part) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to add %s into /dev/md0", part[0] ? part : szDiskPath);
        return -1;
    }
    const int swap = VEXODiskIsAssignedToSwap(szDiskPath);
    if (swap == 1 || swap == 2) {
        // Emptied so that a failed path lookup logs the disk path and not the partition 1 path
        // left from above.
        part[0] = '\0';
        if (VEXODiskDevicePartitionPathGet(szDiskPath, 2, part, sizeof part) != 0 ||
            VEXORaidAdd("/dev/md1", part) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to add %s into /dev/md1", part[0] ? part : szDiskPath);
            return -1;
        }
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
