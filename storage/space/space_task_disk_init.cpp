// Preparing the disks of a space task for the kind of space they go to.
#include "vexo/space_partition.h"
#include "vexo/space_ssd_cache.h"
#include "vexo/space_task.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_task_disk_init");

namespace {

// The data partitions of a space built from arrays, on the unit's layout.
int InitForArrays(const SPACE_INFO &space, VLIBC_SZLIST *pDisks, RAID_INFO *pRaid, VLIBC_SZLIST **ppDevices) {
    int32_t level = pRaid ? int32_t(pRaid->level) : 0;
    const SPACE_DISK_INIT init = {0, space.deviceType, pDisks, 0, nullptr, pRaid, pRaid ? &level : nullptr};
    return VEXOSpaceDiskInit(&init, ppDevices, nullptr);
}

}  // namespace

extern "C" int VEXOSpaceTaskDiskInit(const SPACE_INFO *pSpace, VLIBC_SZLIST *pDisks, RAID_INFO *pRaid,
                                     VLIBC_SZLIST **ppDevices) try {
    if (!pSpace || !pDisks || !ppDevices) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    *ppDevices = nullptr;
    int rc = 0;
    switch (pSpace->spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_POOL:
    case SPACE_TYPE_UNUSED:
        rc = InitForArrays(*pSpace, pDisks, pRaid, ppDevices);
        break;
    case SPACE_TYPE_SSD_CACHE:
        rc = VEXOSSDCacheDiskInit(pDisks, ppDevices);
        break;
    default:
        return 0;
    }
    if (rc != 0) {
        VLIBC_LOG(LOG_ERR, "failed to init disks");
        VLIBCSzListFree(*ppDevices);
        *ppDevices = nullptr;
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
