// Growing a space by a new md array in its volume group.
#include <memory>

#include "space_internal.h"
#include "vexo/disk.h"
#include "vexo/lvm.h"
#include "vexo/raid.h"
#include "vexo/space_block.h"
#include "vexo/space_expand.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Turns a set of devices into a new md array and gives its room to an existing space. The steps
// build on one another: the array must be active before it is made a physical volume, it must be
// one before it joins the volume group, and the logical volume can grow only once the group has
// the room. The super blocks are refreshed after the group has changed, and a failure there does
// not fail the expansion.
VLIBC_UNIT("space_expand_by_create_raid");

namespace {

using vexospace::BlockPtr;

// The array that was created but is not active is taken away again.
void RemoveInactive(const char *szMdPath) {
    // VEXORaidRemove works on a RAID_INFO, so the array is looked up again by its path; without
    // that record nothing is removed. The guard frees the record on every return.
    RAID_INFO *info = nullptr;
    const int rc = VEXORaidInfoGet(szMdPath, &info);
    vlibc::ScopeExit freeInfo([&] { VEXORaidInfoFree(info); });
    if (rc != 1 || !info) {
        VLIBC_LOG(LOG_ERR, "Get RAID [%s] info result is [%d], fail to get RAID info. (0x%X)", szMdPath, rc,
                  VLIBCErrGet());
        return;
    }
    if (VEXORaidRemove(info) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to remove RAID [%s]. (0x%X)", szMdPath, VLIBCErrGet());
    }
}

// The space's super block with the new array, on the space's disks and on the disks of the
// new devices.  Failures are only logged.
void RefreshBlocks(SPACE_INFO *pSpace, const char *szMdPath, const VLIBC_SZLIST *pDevices) {
    BlockPtr block(VEXOSpaceBlockAlloc(), VEXOSpaceBlockFree);
    if (!block) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc space block");
        return;
    }
    VEXO_BLOCK_INIT_PARAM init = {};
    init.kind = VEXO_BLOCK_INIT_SPACE;
    init.pSpace = pSpace;
    init.szRaidPath = szMdPath;
    if (VEXOSpaceBlockInit(&init, block.get()) != 0) {
        // Nothing trustworthy to write.
        VLIBC_LOG(LOG_ERR, "Failed to set vexo block on space [%s]", pSpace->szSpacePath);
        return;
    }
    // A failure here does not end the function: the disks of the new devices still get the block
    // below.
    if (VEXOSpaceBlockSet(pSpace, block.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set vexo block on space [%s]", pSpace->szSpacePath);
    }
    vexospace::ListPtr disks = vexospace::NewList(256);
    // ok ends the loop at the first path that cannot be shortened or stored. The block then goes
    // to none of the new disks through this list, rather than to some of them.
    bool ok = bool(disks);
    for (int i = 0; ok && i < pDevices->nItem; ++i) {
        char disk[128];
        ok = VEXODiskPartitionNumRemove(VLIBCSzListGet(pDevices, i), disk, sizeof disk) == 0 &&
             vexospace::Push(disks, disk);
    }
    if (!ok) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc list for RAID migrate");
        return;
    }
    if (VEXOSpaceDiskBlockSet(disks.get(), block.get()) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to set vexo block");
    }
}

}  // namespace

extern "C" int VEXOSpaceExpandByCreateRaid(SPACE_INFO *pSpace, const char *szMdPath, uint32_t level,
                                           const VLIBC_SZLIST *pDevices) try {
    if (!pSpace || !szMdPath || !pDevices || !pSpace->pRaidList || !pSpace->pRaidList->pInfo) {
        VLIBC_LOG(LOG_ERR, "bad parameters type");
        return -1;
    }
    // The new array takes over the metadata version of the space's first array, which is why the
    // check above insists on there being one.
    const RAID_INFO &first = *pSpace->pRaidList->pInfo;
    const int32_t meta[2] = {first.majorVersion, first.minorVersion};
    const RAID_CREATE_PARAM create = {szMdPath, meta, level, 0, pDevices->nItem, 0, pDevices, 1};
    if (VEXORaidCreate(&create) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create RAID on '%s'. Device count=%d", szMdPath, pDevices->nItem);
        return -1;
    }
    // Any answer but 1, an error included, counts as not active.
    const int active = VEXORaidCheckActive(szMdPath);
    if (active != 1) {
        VLIBC_LOG(LOG_ERR, "Chech RAID [%s] state result is [%d], not active right after creation, stop it. (0x%X)",
                  szMdPath, active, VLIBCErrGet());
        RemoveInactive(szMdPath);
        return -1;
    }
    const char *vg = pSpace->pVg ? pSpace->pVg->szPath : "";
    if (VEXOLvmPvCreate(szMdPath) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create pv on %s ", szMdPath);
        return -1;
    }
    if (!*vg || VEXOLvmVgExpand(vg, szMdPath) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to add %s into %s ", szMdPath, vg);
        return -1;
    }
    RefreshBlocks(pSpace, szMdPath, pDevices);
    // A pool is done here: the new room stays in the volume group and no logical volume is grown.
    if (pSpace->spaceType == SPACE_TYPE_POOL) {
        return 0;
    }
    if (VEXOLvmLvExpand(vg, "lv", 0) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to expand %s", vg);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
