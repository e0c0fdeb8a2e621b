// Building a super block: from a space record, from the fields of a request, from a device path.
#include <stdio.h>
#include <string.h>

#include "space_block_internal.h"
#include "space_internal.h"
#include "vexo/disk.h"
#include "vexo/lvm.h"
#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_partition.h"
#include "vexo/space_unused.h"
#include "vlibc/szlist.h"

// Fills a super block in the way the kind of the request selects. VEXOSpaceBlockInit first checks
// the pointers that kind needs, then fills the fields itself or hands over to FromSpace or
// FromDevice, and stamps the magic and version at the end. The block is not cleared on entry; only
// FromSpace resets it, when the disks yield no block. Fields that a kind does not set therefore
// keep their earlier values, so callers should pass a fresh or reset block.
VLIBC_UNIT("space_block_init");

namespace {

// Appends the UUID of an array to the block's list.  0, or -1 (logged).
int AppendRaidUuid(VEXO_BLOCK *pBlock, const char *szMdPath) {
    char uuid[64] = "";
    const int rc = VEXORaidUuidGet(szMdPath, uuid, sizeof uuid);
    if (rc != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to get RAID UUID: ret = %d", rc);
        return -1;
    }
    return VLIBCSzListPush(&pBlock->pRaidUuidList, uuid) < 0 ? -1 : 0;
}

// The block's UUID list becomes a copy of the request's.
bool CopyUuids(VEXO_BLOCK *pBlock, const VLIBC_SZLIST *pUuids) {
    // The copy is completed before the old list is freed, so a failure leaves the block's list as
    // it was.
    VLIBC_SZLIST *copy = VLIBCSzListAlloc(128);
    for (int i = 0; copy && i < pUuids->nItem; ++i) {
        if (VLIBCSzListPush(&copy, VLIBCSzListGet(pUuids, i)) < 0) {
            VLIBCSzListFree(copy);
            copy = nullptr;
        }
    }
    if (!copy) {
        return false;
    }
    VLIBCSzListFree(pBlock->pRaidUuidList);
    pBlock->pRaidUuidList = copy;
    return true;
}

// Kind 0: the block the space's disks hold, else one filled from the space record; then the
// array being added.
int FromSpace(const VEXO_BLOCK_INIT_PARAM &req, VEXO_BLOCK *pBlock) {
    SPACE_INFO *space = req.pSpace;
    int count = 0;
    // Listed before the block is touched; a space whose disks cannot be found ends here.
    vexoblock::ListPtr disks = vexoblock::SpaceDisks(space, &count);
    if (!disks) {
        VLIBC_LOG(LOG_ERR, "Failed to enum space disks, ret=%d", count);
        return -1;
    }
    // No block found and a failed read are treated alike: both rebuild the block from the space
    // record.
    if (VEXOSpaceBlockGet(space, pBlock) != 1) {
        VEXOSpaceBlockReset(pBlock);
        pBlock->spaceType = space->spaceType;
        vexospace::SetField(pBlock->szSpacePath, space->szReferencePath);
        if (const LVM_VG_INFO *vg = space->pVg) {
            pBlock->isLvm = 1;
            vexospace::SetField(pBlock->szVgPath, vg->szPath);
            vexospace::SetField(pBlock->szVgUuid, vg->szUuid);
            pBlock->pvCount = vg->designedPvCount;
        } else {
            pBlock->isLvm = 0;
            pBlock->pvCount = 0;
        }
        for (const RAID_LIST *r = space->pRaidList; r; r = r->pNext) {
            if (r->pInfo) {
                AppendRaidUuid(pBlock, r->pInfo->szDevPath);  // an array without its UUID is left out
            }
        }
        if (SpaceReuseIdNeeded(space->spaceType, strcmp(space->szSpacePath, space->szDevicePath) != 0)) {
            VEXOSpaceReuseIdGet(pBlock->szReuseSpaceId, sizeof pBlock->szReuseSpaceId);
        }
    }
    if (req.szRaidPath) {
        RAID_INFO *raw = nullptr;
        if (VEXORaidInfoGet(req.szRaidPath, &raw) != 1) {
            VLIBC_LOG(LOG_ERR, "Failed to get RAID [%s] info", req.szRaidPath);
            return -1;
        }
        std::unique_ptr<RAID_INFO, decltype(&VEXORaidInfoFree)> raid(raw, VEXORaidInfoFree);
        // The push takes the address of the list pointer and may change it, so ownership is given
        // up for the loop and whatever pointer results is taken back afterwards.
        VLIBC_SZLIST *list = disks.release();
        bool ok = true;
        for (const RAID_DISK_LIST *m = raid->pDisks; m && ok; m = m->pNext) {
            char disk[128];
            // A member whose path cannot be cut to its disk is skipped, and a disk already listed
            // is not added twice. Only a failed push clears ok.
            ok = VEXODiskPartitionNumRemove(m->szDevPath, disk, sizeof disk) != 0 ||
                 VLIBCSzListFind(list, disk) >= 0 || VLIBCSzListPush(&list, disk) >= 0;
        }
        disks.reset(list);
        if (!ok) {
            return -1;
        }
        // Needs the list with the new members merged in, as an array in another enclosure can turn
        // the flag on.
        pBlock->isCross = vexoblock::CrossFlag(disks.get());
        pBlock->pvCount += 1;
        // The UUID of the array being added is required, unlike those of the existing arrays
        // above.
        if (AppendRaidUuid(pBlock, req.szRaidPath) != 0) {
            return -1;
        }
    }
    return 0;
}

// Kind 3: the space path from the device: a volume group's number, or an md array's.
int FromDevice(const VEXO_BLOCK_INIT_PARAM &req, VEXO_BLOCK *pBlock) {
    if (req.isLvm) {
        pBlock->isLvm = 1;
        pBlock->pvCount = req.pvCount;
        vexospace::SetField(pBlock->szVgPath, req.szVgPath);
        vexospace::SetField(pBlock->szVgUuid, req.szVgUuid);
    } else {
        pBlock->isLvm = 0;
    }
    pBlock->spaceType = 1;
    pBlock->isCross = vexoblock::CrossFlag(req.pDisks);
    const char *dev = req.szDevPath;
    int n = 0;
    if (strncmp(dev, "/dev/vg", 7) == 0) {
        if (sscanf(dev, "/dev/vg%d", &n) != 1) {
            VLIBC_LOG(LOG_ERR, "Bad VG path: [%s]", dev);
            return -1;
        }
        // Numbers from 1000 up are shifted down by 999: /dev/vg1000 gives /volume1 and /dev/vg1001
        // gives /volume2, while /dev/vg3 gives /volume3.
        snprintf(pBlock->szSpacePath, sizeof pBlock->szSpacePath, "/volume%d", n >= 1000 ? n - 999 : n);
    } else if (strncmp(dev, "/dev/md", 7) == 0) {
        if (sscanf(dev, "/dev/md%d", &n) != 1) {
            VLIBC_LOG(LOG_ERR, "Bad RAID path: [%s]", dev);
            return -1;
        }
        // /dev/md2 gives /volume1, and /dev/md101 gives /volumeX1.
        if (n <= 100) {
            snprintf(pBlock->szSpacePath, sizeof pBlock->szSpacePath, "/volume%d", n - 1);
        } else {
            snprintf(pBlock->szSpacePath, sizeof pBlock->szSpacePath, "/volumeX%d", n - 100);
        }
    } else {
        // Any other device leaves the path empty and is not an error.
        pBlock->szSpacePath[0] = '\0';
    }
    return CopyUuids(pBlock, req.pRaidUuidList) ? 0 : -1;
}

}  // namespace

extern "C" int VEXOSpaceBlockInit(const VEXO_BLOCK_INIT_PARAM *pParam, VEXO_BLOCK *pBlock) try {
    if (!pParam || !pBlock) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const VEXO_BLOCK_INIT_PARAM &req = *pParam;
    // The range test relies on SPACE being the lowest kind and DEFAULT the highest, so a new kind
    // must lie between them.
    if (req.kind < VEXO_BLOCK_INIT_SPACE || req.kind > VEXO_BLOCK_INIT_DEFAULT) {
        return -1;
    }
    const bool missing = (req.kind == VEXO_BLOCK_INIT_SPACE && !req.pSpace) ||
                         (req.kind == VEXO_BLOCK_INIT_FIELDS && !req.pDisks) ||
                         (req.kind == VEXO_BLOCK_INIT_UUIDS && (!req.pRaidUuidList || !req.pDisks)) ||
                         (req.kind == VEXO_BLOCK_INIT_DEVICE && (!req.pRaidUuidList || !req.szDevPath || !req.pDisks));
    if (missing) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int rc = 0;
    switch (req.kind) {
    case VEXO_BLOCK_INIT_SPACE:
        rc = FromSpace(req, pBlock);
        break;
    case VEXO_BLOCK_INIT_FIELDS:
        pBlock->spaceType = req.spaceType;
        pBlock->cacheMode = req.cacheMode;
        vexospace::SetField(pBlock->szCacheUuid, req.szCacheUuid);
        vexospace::SetField(pBlock->szSpacePath, req.szSpacePath);
        vexospace::SetField(pBlock->szExtra, req.szExtra);
        vexospace::SetField(pBlock->szReuseSpaceId, req.szReuseSpaceId);
        pBlock->isCross = vexoblock::CrossFlag(req.pDisks);
        // Without LVM these fields are left alone, not zeroed.
        if (req.isLvm) {
            pBlock->isLvm = req.isLvm;
            pBlock->pvCount = req.pvCount;
            vexospace::SetField(pBlock->szVgPath, req.szVgPath);
            vexospace::SetField(pBlock->szVgUuid, req.szVgUuid);
        }
        // UUIDs are added to those already in the list, and the first failure ends the loop. A
        // null path list adds none.
        for (int i = 0; req.pRaidPaths && i < req.pRaidPaths->nItem && rc == 0; ++i) {
            rc = AppendRaidUuid(pBlock, VLIBCSzListGet(req.pRaidPaths, i));
        }
        break;
    case VEXO_BLOCK_INIT_UUIDS:
        rc = CopyUuids(pBlock, req.pRaidUuidList) ? 0 : -1;
        pBlock->isCross = vexoblock::CrossFlag(req.pDisks);
        break;
    case VEXO_BLOCK_INIT_DEVICE:
        rc = FromDevice(req, pBlock);
        break;
    case VEXO_BLOCK_INIT_DEFAULT:
        vexospace::SetField(pBlock->szSpacePath, "/volume1");
        pBlock->spaceType = 1;
        pBlock->isCross = 0;
        break;
    }
    // Set last: the block read from a space's disks, or reset when they hold none, carries the
    // magic and version of what was read (an empty magic, for a new space).  A block built here
    // is always a valid version-5 block.
    vexospace::SetField(pBlock->szMagic, VEXO_BLOCK_MAGIC);
    pBlock->version = VEXO_BLOCK_VERSION;
    // The magic and version are set even when rc is -1, so only the return value tells a complete
    // block from a partly filled one.
    return rc;
}
VLIBC_CATCH_ALL(-1)
