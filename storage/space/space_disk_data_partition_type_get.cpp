// The data layout of a space's disks, by its device type.
#include "vexo/space_partition.h"
#include "vlibc_internal.h"

VLIBC_UNIT("space_disk_data_partition_type_get");

namespace {

// Device types of a space record.
constexpr int kDevFxr = 1;
constexpr int kDevOldUnit = 4;
constexpr int kDevOldUnitMixed = 5;

}  // namespace

extern "C" int VEXOSpaceDiskDataPartitionTypeGet(int devType, const RAID_INFO *pRaid, SPACE_DATA_LAYOUT *pLayout) {
    if (!pLayout) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (devType == kDevOldUnitMixed && !pRaid) {
        VLIBC_LOG(LOG_ERR, "Failed to decide data partition layout type: errno=no RAID info");
        return -1;
    }
    if (devType == kDevOldUnit || (devType == kDevOldUnitMixed && pRaid->mdNum > 100)) {
        *pLayout = SPACE_DATA_LAYOUT_WHOLE_DISK;
    } else if (devType == kDevFxr) {
        *pLayout = SPACE_DATA_LAYOUT_LOGICAL;
    } else {
        *pLayout = SPACE_DATA_LAYOUT_PRIMARY;
    }
    return 0;
}
