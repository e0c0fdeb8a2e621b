// Taking a space down: its virtual-space layers, its HA layer, its logical volume or its whole
// volume group, its md arrays and its super blocks, then the space map.
#include <string.h>

#include "vexo/disk.h"
#include "vexo/ha.h"
#include "vexo/lvm.h"
#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_block.h"
#include "vexo/space_delete.h"
#include "vexo/space_map.h"
#include "vexo/vspace_change.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_delete");

namespace {

// Every virtual-space layer of one space, named by path in the message.  0, or -1.
int DeleteAllLayers(SPACE_INFO *space, const char *path) {
    if (VEXOVSpaceDeleteAll(space, nullptr, 0) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to delete virtual space on %s. [0x%04X %s:%d]", path, VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}

// The layers of the space, or of every volume and LUN of a pool.  0, or -1.
int DeleteLayers(SPACE_INFO *space) {
    switch (space->spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_UNUSED:
        return DeleteAllLayers(space, space->szSpacePath);
    case SPACE_TYPE_POOL:
        if (!space->pVg) {
            VLIBC_LOG(LOG_ERR, "space %s has no VG", space->szSpacePath);
            return -1;
        }
        for (const LVM_LV_INFO *lv = space->pVg->pLvList; lv; lv = lv->pNext) {
            SPACE_INFO *records = nullptr;
            vlibc::ScopeExit freeRecords([&] { VEXOSpaceInfoFree(records); });
            if (VEXOSpaceInfoGet(lv->szDevPath, &records) == 1 && DeleteAllLayers(records, lv->szDevPath) != 0) {
                return -1;
            }
        }
        return 0;
    case SPACE_TYPE_SSD_CACHE:
        return 0;
    default:
        VLIBC_LOG(LOG_ERR, "unknown space type : %d of space %s", space->spaceType, space->szSpacePath);
        return -1;
    }
}

// A volume or LUN inside a pool: its logical volume and its SSD-cache binding.  0, or -1.
int DeleteLv(SPACE_INFO *space) {
    if (VEXOSpacePoolLvDelete(space->szDevicePath, space) != 0) {
        return -1;
    }
    if (VEXOSpaceCacheInfoDelete(space) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to delete cache info of space [%s]", space->szSpacePath);
        return -1;
    }
    return 0;
}

// A space that owns its volume group and arrays: the group, then each array in order, then
// the super blocks of its disks.  0, or -1.
int DeleteOwnDevices(SPACE_INFO *space) {
    if (const LVM_VG_INFO *vg = space->pVg; vg && VEXOLvmRemove(vg->szPath, vg->pPvList) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to remove lvm on %s (0x%X)", vg->szPath, unsigned(VLIBCErrGet()));
        return -1;
    }
    for (const RAID_LIST *node = space->pRaidList; node; node = node->pNext) {
        const RAID_INFO *raid = node->pInfo;
        if (!raid) {
            continue;
        }
        VEXOLvmRmLvPath(raid->szDevPath);
        VEXODiskDDKill(raid->szDevPath);
        if (VEXORaidRemove(raid) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to remove %s (0x%X)", raid->szDevPath, unsigned(VLIBCErrGet()));
            return -1;
        }
        if (VEXORaidRemoveDataScrubbing(raid->szDevPath) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to remove data scrubbing tmp file %s", raid->szDevPath);
        }
        VEXOLvmPvRemoveAll();
    }
    if (VEXOSpaceBlockRemove(space) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to remove vexo block on space '%s'", space->szSpacePath);
    }
    return 0;
}

}  // namespace

extern "C" int VEXOSpaceDelete(SPACE_INFO *pSpace) try {
    if (!pSpace) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (DeleteLayers(pSpace) != 0) {
        return -1;
    }
    if ((pSpace->spaceType == SPACE_TYPE_POOL || pSpace->spaceType == SPACE_TYPE_UNUSED) && VEXOHAIsRunning() &&
        VEXOHADlSpaceDelete(pSpace) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to delete drbd %s", pSpace->szSpacePath);
    }
    const bool inPool = strcmp(pSpace->szSpacePath, pSpace->szDevicePath) != 0;
    if ((inPool ? DeleteLv(pSpace) : DeleteOwnDevices(pSpace)) != 0) {
        return -1;
    }
    if (VEXOSpaceMapFileDump() < 0) {
        VLIBC_LOG(LOG_ERR, "failed to re-dump files of space");
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int VEXOSpaceDeleteByPath(const char *szSpacePath) try {
    if (!szSpacePath) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    SPACE_INFO *spaces = nullptr;
    vlibc::ScopeExit freeSpaces([&] { VEXOSpaceInfoFree(spaces); });
    const int found = VEXOSpaceInfoGet(szSpacePath, &spaces);
    if (found < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get space info: space path='%s'", szSpacePath);
        return -1;
    }
    return found == 0 ? 0 : VEXOSpaceDelete(spaces);
}
VLIBC_CATCH_ALL(-1)
