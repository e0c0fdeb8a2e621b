// Shared by the units of the data-partition plan.
#ifndef VEXO_SPACE_PARTITION_INTERNAL_H
#define VEXO_SPACE_PARTITION_INTERNAL_H

#include "vexo/space_partition.h"

// Deletes the data partitions of the first element's disks before a plan is created (the result
// is not looked at).  A first element numbered above 5 is left alone: a growing space whose new
// disks are too small for its partition 5 starts its plan with a slice that lies on the space's
// own disks too, and deleting their data partitions would delete the live space.
void SpaceDiskDataPartitionCleanFirst(const SPACE_PARTITION *pPlan);

// Layout 2 for a space that grows: the new disks join the space's partitions that fit on them,
// then the free room behind the last partition is sliced (FXR spaces).  0 with the plan, or -1.
int SpaceDataPartitionPlanGrow(const SPACE_DISK_INIT &req, int version, SPACE_PARTITION **ppPlan);

#endif
