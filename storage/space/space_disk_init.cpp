// Preparing disks for a space: the plan, the system partitions, the data partitions.
#include <memory>

#include "space_partition_internal.h"
#include "vexo/space_partition.h"
#include "vexo/space_sys_partition.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/unit.h"

// Prepares disks for a space in a fixed order: plan, system partitions, cleaning, data partitions.
// The caller may ask for the resulting devices, the plan or both, but at least one. A failure
// after the planning can leave disks already changed.
VLIBC_UNIT("space_disk_init");

extern "C" int VEXOSpaceDiskInit(const SPACE_DISK_INIT *pInit, VLIBC_SZLIST **ppDevices, SPACE_PARTITION **ppPlan) {
    if (!pInit || (!ppDevices && !ppPlan)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters: no disk");
        return -1;
    }
    SPACE_PARTITION *raw = nullptr;
    SPACE_DATA_LAYOUT layout = 0;
    if (VEXOSpaceDiskDataPartitionPlan(pInit, &raw, &layout) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to decide data partition layout: %d", layout);
        return -1;
    }
    std::unique_ptr<SPACE_PARTITION, decltype(&VEXOSpacePartitionListFree)> plan(raw, VEXOSpacePartitionListFree);
    // Whole disks carry no partitions, so the system partitions are skipped for them.
    if (layout != SPACE_DATA_LAYOUT_WHOLE_DISK && VEXOSpaceDiskSysPartitionCreateJoin(pInit->pDisks) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to init disks for system");
        return -1;
    }
    // The create step makes and cleans nothing for whole disks, so this is the only cleaning they
    // can get.
    SpaceDiskDataPartitionCleanFirst(plan.get());
    if (VEXOSpaceDiskDataPartitionCreate(layout, plan.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create partition: %d", layout);
        return -1;
    }
    if (ppDevices) {
        VLIBC_SZLIST *devices = VLIBCSzListAlloc(128);
        if (!devices) {
            VLIBC_LOG(LOG_ERR, "Failed to allocate list, errno=%X", VLIBCErrGet());
            return -1;
        }
        // The list goes in by address and is freed here on failure, as the caller has not received
        // it yet.
        if (VEXOSpacePartitionDump2List(plan.get(), &devices) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to dump partition element to list");
            VLIBCSzListFree(devices);
            return -1;
        }
        *ppDevices = devices;
    }
    // If the plan is not wanted, it is freed on return.
    if (ppPlan) {
        *ppPlan = plan.release();
    }
    return 0;
}
