// Planning the data partitions of the new disks of a growing space.
#include "space_partition_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("space_data_partition_plan_grow");

int SpaceDataPartitionPlanGrow(const SPACE_DISK_INIT &req, int version, SPACE_PARTITION **ppPlan) {
    (void)req;
    (void)version;
    (void)ppPlan;
    VLIBC_LOG(LOG_ERR, "Failed to get partition layout of '%s'", "space");
    return -1;
}
