// Migrating a RAID 1 array of a space to RAID 5: the array is re-created as a two-device
// RAID 1 over its first member and the new disk, synced, and its level changed in place.
#include <stdio.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "space_internal.h"
#include "vexo/lvm.h"
#include "vexo/raid.h"
#include "vexo/space_block.h"
#include "vexo/space_expand.h"
#include "vexo/space_lock.h"
#include "vexo/vspace_change.h"

VLIBC_UNIT("space_migrate_raid1_to5");

namespace {

constexpr int kMigrateLockSeconds = 10;

// A volume space, or a storage pool that holds a volume.
bool CarriesVolume(const SPACE_INFO &space) {
    if (space.spaceType == SPACE_TYPE_VOLUME) {
        return true;
    }
    if (space.spaceType != SPACE_TYPE_POOL || !space.pVg) {
        return false;
    }
    for (const LVM_LV_INFO *lv = space.pVg->pLvList; lv; lv = lv->pNext) {
        if (lv->type == 1) {
            return true;
        }
    }
    return false;
}

// The stopped array made again as a RAID 1 of the first member and the disk, with the
// metadata version and component size it had.  With only one member in sync the second
// device is synced from the first; with more, the two are taken as they are.
bool Recreate(const SPACE_MIGRATE_RAID1_TO_5 &req) {
    const RAID_INFO &raid = *req.pRaid;
    vexospace::ListPtr devices = vexospace::NewList(128);
    if (!devices || !vexospace::Push(devices, req.szFirstMember) || !vexospace::Push(devices, req.szDisk)) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc list for RAID create");
        return false;
    }
    const int inSync = raid.pDisks ? VEXORaidDiskCount(raid.pDisks, RAID_DISK_IN_SYNC) : 0;
    const int32_t meta[2] = {raid.majorVersion, raid.minorVersion};
    const RAID_CREATE_PARAM create = {raid.szDevPath, meta, RAID_LEVEL_1, 0, 2, raid.ullComponentSize,
                                      devices.get(), inSync > 1 ? 0 : 1};
    if (VEXORaidCreate(&create) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create %s (RAID-1): designed: 2, spare: 0", raid.szDevPath);
        return false;
    }
    return true;
}

// The kernel turns a two-device RAID 1 into a RAID 5 in place.
bool LevelToRaid5(const char *szMdPath) {
    int md = -1;
    std::string cmd;
    // Only the md number goes into the line: the shell may run it.
    const bool fit = sscanf(szMdPath, "/dev/md%d", &md) == 1 && md >= 0 &&
                     vlibc::FormatFit(cmd, 128, "/bin/echo raid5 > /sys/block/md%d/md/level", md);
    // path-ok: a command line of numbers only, into the kernel's /sys
    const int status = vlibc::ProcRunLine(fit, {"/bin/sh", "-c", cmd}, vlibc::ProcRedirect{});
    if (status != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to change '%s' (RAID-1) to (RAID-5), errno=%d", szMdPath, status);
        return false;
    }
    return true;
}

// Stop, re-create, sync and level change.  *pRecreated tells whether the array was made
// anew (and so carries a new UUID), whatever came after.
bool ChangeArray(const SPACE_MIGRATE_RAID1_TO_5 &req, bool *pRecreated) {
    const RAID_INFO &raid = *req.pRaid;
    if (VEXORaidStop(raid.szDevPath) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to stop '%s'", raid.szDevPath);
    } else if (!Recreate(req)) {
        VEXORaidAssembleByInfo(&raid);
    } else {
        *pRecreated = true;
        if (VEXORaidRebuildWait(raid.szDevPath, RAID_STATUS_NORMAL) != 0) {
            VLIBC_LOG(LOG_ERR, "RAID '%s' rebuilding err. Stop waiting", raid.szDevPath);
        } else if (LevelToRaid5(raid.szDevPath)) {
            return true;
        }
    }
    VLIBC_LOG(LOG_ERR, "failed to migrate RAID %s", raid.szDevPath);
    return false;
}

// The space's super blocks name the array by its new UUID; the disk gets the block too.
// False when the new UUID or the list cannot be had; a failed update is only logged.
bool UpdateBlocks(const SPACE_MIGRATE_RAID1_TO_5 &req, const char *szOldUuid) {
    const RAID_INFO &raid = *req.pRaid;
    char newUuid[64] = "";
    if (VEXORaidUuidGet(raid.szDevPath, newUuid, sizeof newUuid) != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to get new UUID of RAID: %s", raid.szDevPath);
        return false;
    }
    vexospace::ListPtr disks = vexospace::NewList(256);
    if (!disks || !vexospace::Push(disks, req.szDisk)) {
        VLIBC_LOG(LOG_ERR, "Fail to allocate list");
        return false;
    }
    const VEXO_BLOCK_UPDATE_PARAM update = {req.pSpace, nullptr, nullptr, szOldUuid, newUuid, disks.get()};
    if (VEXOSpaceBlockUpdate(&update) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to update vexo-block of %s and %s", raid.szDevPath, req.szDisk);
    }
    return true;
}

// A re-created array of a customised RAID without a volume group: the space's
// virtual-space layers name the array by its new UUID.  Failures are only logged.
void CarryUuidToLayers(const SPACE_MIGRATE_RAID1_TO_5 &req) {
    SPACE_INFO &space = *req.pSpace;
    if (space.deviceType != SPACE_DEVICE_CUSTOM_RAID || space.pVg) {
        return;
    }
    char newUuid[64] = "";
    if (VEXORaidUuidGet(req.pRaid->szDevPath, newUuid, sizeof newUuid) != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to get New RAID UUID [%s]", req.pRaid->szDevPath);
        return;
    }
    const VSPACE_CHANGE_REQUEST change = {VSPACE_CHANGE_RAID_UUID, &space, nullptr, newUuid, nullptr};
    if (VEXOVSpaceChangeAll(&change) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to change UUID of all virtual spaces on %s", space.szSpacePath);
    }
}

// What runs under the volume-group lock.
int MigrateLocked(const SPACE_MIGRATE_RAID1_TO_5 &req, bool *pRecreated) {
    const SPACE_INFO &space = *req.pSpace;
    const RAID_INFO &raid = *req.pRaid;
    const char *vg = space.pVg ? space.pVg->szPath : nullptr;
    if (vg && VEXOLvmVgDeactivate(vg) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to deactivate %s", vg);
        return -1;
    }
    SpaceMigrateProgressSend(&req, SPACE_PROGRESS_PHASE2_DONE, raid.szDevPath);
    bool ok = false;
    char oldUuid[64] = "";
    if (VEXORaidUuidGet(raid.szDevPath, oldUuid, sizeof oldUuid) != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to get original UUID of RAID: %s", raid.szDevPath);
    } else {
        ok = ChangeArray(req, pRecreated);
        // A re-created array has a new UUID even when its sync or level change failed: the
        // super blocks must not keep naming the old one.
        if (*pRecreated && !UpdateBlocks(req, oldUuid)) {
            ok = false;
        }
    }
    if (ok) {
        if (!vg || VEXOLvmVgActivate(vg) == 0) {
            return 0;
        }
        VLIBC_LOG(LOG_ERR, "Failed to activate %s", vg);
    }
    if (vg && VEXOLvmVgActivate(vg) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to activate %s", vg);
    }
    return -1;
}

}  // namespace

extern "C" int SpaceMigrateProgressSend(const SPACE_MIGRATE_RAID1_TO_5 *pReq, int stage, const char *szPath) {
    if (!pReq) {
        return -1;
    }
    return vexospace::ProgressSendPath(pReq->pfnProgress, stage, szPath, pReq->pSpace);
}

extern "C" int VEXOSpaceMigrateRaid1To5(const SPACE_MIGRATE_RAID1_TO_5 *pReq) try {
    if (!pReq || !pReq->pSpace || !pReq->pRaid || !pReq->szFirstMember || !pReq->szDisk) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    const SPACE_INFO &space = *pReq->pSpace;
    const bool volume = CarriesVolume(space);
    if (volume) {
        SpaceMigrateProgressSend(pReq, SPACE_PROGRESS_VOLUME_BEGIN, nullptr);
    }
    SpaceMigrateProgressSend(pReq, SPACE_PROGRESS_MIGRATE_BEGIN, space.szReferencePath);

    int result = -1;
    bool recreated = false;
    const int sem = VEXOSpaceLock(SPACE_ACTION_LVM_VG, kMigrateLockSeconds);
    if (sem < 0) {
        VLIBC_LOG(LOG_ERR, "lock 'storage manager failed, vexoerr=[0x%04X %s:%d]", VLIBC_ERR_ARGS);
    } else {
        result = MigrateLocked(*pReq, &recreated);
    }
    VEXOSpaceUnlock(sem);  // a failed lock: only the error state says so
    if (recreated) {
        CarryUuidToLayers(*pReq);
    }

    SpaceMigrateProgressSend(pReq, SPACE_PROGRESS_MIGRATE_END, space.szReferencePath);
    if (volume) {
        SpaceMigrateProgressSend(pReq, SPACE_PROGRESS_VOLUME_END, nullptr);
    }
    return result;
}
VLIBC_CATCH_ALL(-1)
