// The data layout of a space's disks, by its device type.
#include "vexo/space.h"
#include "vexo/space_partition.h"
#include "vlibc/impl/unit.h"

// Maps the device type of a space, and for the mixed type also the number of its array, to one of
// three data layouts. Types not named here get the primary layout.
VLIBC_UNIT("space_disk_data_partition_type_get");

extern "C" int VEXOSpaceDiskDataPartitionTypeGet(int devType, const RAID_INFO *pRaid, SPACE_DATA_LAYOUT *pLayout) {
    if (!pLayout) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (devType == SPACE_DEVICE_EUNIT_MIXED && !pRaid) {
        VLIBC_LOG(LOG_ERR, "Failed to decide data partition layout type: errno=no RAID info");
        return -1;
    }
    // For the mixed type array 101 means whole disks, while array 100 still gets the primary
    // layout.
    if (devType == SPACE_DEVICE_EUNIT_RAID || (devType == SPACE_DEVICE_EUNIT_MIXED && pRaid->mdNum > 100)) {
        *pLayout = SPACE_DATA_LAYOUT_WHOLE_DISK;
    } else if (devType == SPACE_DEVICE_FXR) {
        *pLayout = SPACE_DATA_LAYOUT_LOGICAL;
    } else {
        *pLayout = SPACE_DATA_LAYOUT_PRIMARY;
    }
    return 0;
}
