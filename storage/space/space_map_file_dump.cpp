// Rebuilding the space map from the live system: the md arrays with the super
// blocks on their disks, the volume groups and their pool metadata.
#include <memory>
#include <string>

#include "space_internal.h"
#include "vexo/disk.h"
#include "vexo/fs.h"
#include "vexo/lvm.h"
#include "vexo/raid.h"
#include "vexo/space_block.h"
#include "vexo/space_map.h"
#include "vexo/space_meta.h"
#include "vexo/space_pool_meta.h"
#include "vexo/space_task.h"
#include "vlibc/conf.h"
#include "vlibc/szhash.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Builds a fresh list of spaces and their meta records from the arrays and volume groups found on
// the system, then hands both lists to SpaceMapFileWrite. The volume groups are enumerated first,
// because the handling of arrays looks them up. An array either joins the space already built for
// its group, takes a space over from the current map, or gets a new one. Rebuild carries the lists
// and one reused block from array to array, so their order decides which array creates a shared
// space.
VLIBC_UNIT("space_map_file_dump");

namespace {

using vexospace::SetField;
using vexospace::SpacePtr;


// What the rebuild carries from array to array.
struct Rebuild {
    SPACE_INFO *spaces = nullptr;
    SPACE_META *metas = nullptr;
    LVM_VG_SB_LIST *groups = nullptr;
    VEXO_BLOCK *block = nullptr;
    int count = 0;
};

// Appends one record to the list, which then owns it; null texts become empty ones. When the
// allocation fails, the loss is only logged and the rebuild goes on.
void PushMeta(Rebuild &r, const char *name, const char *desc, const char *reuseId) {
    SPACE_META *m = VEXOSpaceMetaAlloc();
    if (!m) {
        VLIBC_LOG(LOG_ERR, "failed to alloc space meta, errno=%m");
        return;
    }
    SetField(m->szName, name);
    SetField(m->szDesc, desc ? desc : "");
    SetField(m->szReuseSpaceId, reuseId ? reuseId : "");
    VEXOSpaceMetaPush(&r.metas, m);
}

// The record of a space named by its space path, from its super block.
void SpaceMetaFromBlock(Rebuild &r, const SPACE_INFO &space, const VEXO_BLOCK &block) {
    PushMeta(r, space.szSpacePath, block.szExtra, block.szReuseSpaceId);
}

// A pool's records: one per "volume_" key of its metadata area, then its own.
void PoolMetas(Rebuild &r, const SPACE_INFO &space, const VEXO_BLOCK &block) {
    // Each failure in this chain is logged and falls through to the end, so the pool's own record
    // is pushed even when its volumes cannot be read.
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    if (!hash) {
        VLIBC_LOG(LOG_ERR, "failed to alloc hash");
    } else if (VEXOSpacePoolMetaEnum(space.szSpacePath, &hash) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to enum pool meta of '%s'", space.szSpacePath);
    } else if (VLIBC_SZLIST *keys = VLIBCSzListAlloc(1024); !keys) {
        VLIBC_LOG(LOG_ERR, "failed to alloc list");
    } else {
        if (VLIBCSzHashEnumKey(hash, &keys) < 0) {
            VLIBC_LOG(LOG_ERR, "failed to enum key of hash");
        } else {
            for (int i = 0; i < keys->nItem; ++i) {
                const char *key = VLIBCSzListGet(keys, i);
                if (strncmp(key, "volume_", 7) == 0) {
                    // With the space path /dev/vg1, the key volume_1 gives the record name
                    // /dev/vg1/volume_1, and its value becomes the description.
                    const std::string name = std::string(space.szSpacePath) + "/" + key;
                    PushMeta(r, name.c_str(), VLIBCSzHashGetValue(hash, key), "");
                }
            }
        }
        VLIBCSzListFree(keys);
    }
    VLIBCSzHashFree(hash);
    SpaceMetaFromBlock(r, space, block);
}

// The type of the space decides, not that of the block. An SSD cache falls to the default and gets
// no record.
void Metas(Rebuild &r, const SPACE_INFO &space, const VEXO_BLOCK &block) {
    switch (space.spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_UNUSED: SpaceMetaFromBlock(r, space, block); break;
    case SPACE_TYPE_POOL: PoolMetas(r, space, block); break;
    default: break;
    }
}

void Keep(Rebuild &r, SPACE_INFO *space) {
    VEXOSpaceInfoPush(&r.spaces, space);
    ++r.count;
}

bool PushRaidCopy(SPACE_INFO &space, const RAID_INFO &raid) {
    // The space needs a copy of its own because the enumerated list is freed as a whole when the
    // dump ends. Until the push succeeds the copy belongs to this function, hence the free below.
    RAID_INFO *copy = VEXORaidInfoDup(&raid);
    if (!copy) {
        VLIBC_LOG(LOG_ERR, "failed to dup RAID");
        return false;
    }
    if (VEXORaidListPush(&space.pRaidList, copy) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to push RAID info [%s] into list, errno=%m", raid.szDevPath);
        VEXORaidInfoFree(copy);
        return false;
    }
    return true;
}

// The block of an old-style expansion-unit array (md number above 100).
bool EunitBlock(Rebuild &r, const RAID_INFO &raid, int mdNum, VEXO_BLOCK &block) {
    block.spaceType = SPACE_TYPE_VOLUME;
    VLIBCSzListPush(&block.pRaidUuidList, raid.szUuid);
    LVM_VG_SB_QUERY query = {nullptr, raid.szDevPath};
    LVM_VG_SB *group = nullptr;
    const int found = VEXOLvmVgSbListSearch(r.groups, &query, &group);
    if (found < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to search LVM sb of '%s'", raid.szDevPath);
        VLIBC_LOG(LOG_ERR, "Failed to get vexo block: %s", raid.szDevPath);
        return false;
    }
    if (found == 0 || !group) {
        // For example, /dev/md102 without a volume group becomes /volumeX2.
        snprintf(block.szSpacePath, sizeof block.szSpacePath, "/volumeX%d", mdNum - 100);
        return true;
    }
    int vgNum = 0;
    // The group's number names the volume: /dev/vg3 gives /volume3, whatever the md number is.
    if (sscanf(group->szPath, "/dev/vg%d", &vgNum) != 1) {
        VLIBC_LOG(LOG_ERR, "bad vg path: '%s'", group->szPath);
        VLIBC_LOG(LOG_ERR, "Failed to get vexo block: %s", raid.szDevPath);
        return false;
    }
    block.isLvm = 1;
    SetField(block.szVgPath, group->szPath);
    SetField(block.szVgUuid, group->szUuid);
    block.pvCount = group->pPvList ? group->pPvList->nItem : 0;
    snprintf(block.szSpacePath, sizeof block.szSpacePath, "/volume%d", vgNum);
    return true;
}

// The volume group of a new space, with the live group's sizes and volumes when there is one.
bool AttachGroup(SPACE_INFO &space, const VEXO_BLOCK &block, const LVM_VG_SB *live) {
    LVM_VG_INFO *vg = VEXOLvmVgInfoAlloc();
    if (!vg) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc LVM VG info, errno=%m");
        return false;
    }
    space.pVg = vg;
    SetField(vg->szPath, block.szVgPath);
    if (strncmp(vg->szPath, "/dev/", 5) == 0) {
        SetField(vg->szName, vg->szPath + 5);
    }
    SetField(vg->szUuid, block.szVgUuid);
    vg->designedPvCount = block.pvCount;
    // The group counts as crashed until a live one is found; the map writer turns this flag into
    // the status text.
    vg->normal = 0;
    if (live) {
        vg->ullTotalSize = live->ullSize;
        vg->ullFreeSize = live->ullFree;
        vg->ullPeSize = live->ullExtentSize;
        vg->normal = 1;
        for (const LVM_LV_INFO *l = live->pLvList; l; l = l->pNext) {
            LVM_LV_INFO *lv = VEXOLvmLvInfoAlloc();
            if (!lv) {
                continue;
            }
            *lv = *l;
            // The structure copy above also took the link into the live list, which has to be cut
            // before the copy goes into another list.
            lv->pNext = nullptr;
            const VEXO_POOL_LV_NAME_PARAM param = {&block, l->szName, vg->szPath};
            int type = 0;
            // The copied reference path is cleared before parsing; when the name does not parse,
            // the type stays as copied from the live volume.
            lv->szRefPath[0] = '\0';
            if (VEXOSpacePoolLvNameParse(&param, lv->szRefPath, sizeof lv->szRefPath, &type) == 0) {
                lv->type = type;
            }
            VEXOLvmLvInfoListPush(&vg->pLvList, lv);
        }
    }
    // For the group path /dev/vg1, a pool gets /dev/vg1 itself as its space path and the other
    // known types get /dev/vg1/lv.
    switch (space.spaceType) {
    case SPACE_TYPE_VOLUME:
    case SPACE_TYPE_ISCSI:
    case SPACE_TYPE_SSD_CACHE:
    case SPACE_TYPE_UNUSED: snprintf(space.szSpacePath, sizeof space.szSpacePath, "%s/lv", vg->szPath); break;
    case SPACE_TYPE_POOL: SetField(space.szSpacePath, vg->szPath); break;
    default: VLIBC_LOG(LOG_ERR, "unknown space type: %d", space.spaceType); break;
    }
    return true;
}

// A new space for an array and its block (steps d and e).
SPACE_INFO *NewSpace(const RAID_INFO &raid, const VEXO_BLOCK &block, const LVM_VG_SB *live) {
    SpacePtr space(VEXOSpaceInfoAlloc());
    if (!space) {
        return nullptr;
    }
    space->spaceType = block.spaceType;
    // Only the default case uses the block's path as it is. A cache for /volume1 becomes
    // @ssd_cache:/volume1, while unused spaces and pools get fixed names.
    switch (block.spaceType) {
    case SPACE_TYPE_SSD_CACHE:
        SetField(space->szReferencePath, std::string("@ssd_cache:") + block.szSpacePath);
        break;
    case SPACE_TYPE_UNUSED: SetField(space->szReferencePath, "@unused"); break;
    case SPACE_TYPE_POOL: SetField(space->szReferencePath, "@storage_pool"); break;
    default: SetField(space->szReferencePath, block.szSpacePath); break;
    }
    if (!PushRaidCopy(*space, raid)) {
        return nullptr;
    }
    if (block.isLvm) {
        if (!AttachGroup(*space, block, live)) {
            return nullptr;
        }
    } else {
        SetField(space->szSpacePath, raid.szDevPath);
    }
    // Has to come after both branches, as the space path is set by AttachGroup for LVM and from
    // the md device otherwise.
    SetField(space->szDevicePath, space->szSpacePath);
    return space.release();
}

// One array with members (steps a to f).
void DumpArray(Rebuild &r, RAID_INFO &raid) {
    char uuid[sizeof raid.szUuid];
    if (VEXORaidUuidGet(raid.szDevPath, uuid, sizeof uuid) != 1) {
        return;
    }
    // The UUID just read replaces the enumerated one before anything copies the array, so the
    // space's RAID copy carries it too.
    SetField(raid.szUuid, uuid);
    VEXO_BLOCK &block = *r.block;
    // The block is shared by all arrays, so without this reset fields of the previous array could
    // show up in this one.
    VEXOSpaceBlockReset(&block);
    int mdNum = 0;
    if (sscanf(raid.szDevPath, "/dev/md%d", &mdNum) != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to get mdId: %s", raid.szDevPath);
        return;
    }
    if (mdNum <= 100) {
        const int rc = VEXOSpaceRaidBlockGet(&raid, &block);
        if (rc != 1) {
            VLIBC_LOG(LOG_ERR, "Failed to get VEXO-block of '%s', ret=%d", raid.szDevPath, rc);
            VLIBC_LOG(LOG_ERR, "Failed to get vexo block: %s", raid.szDevPath);
            return;
        }
    } else if (!EunitBlock(r, raid, mdNum, block)) {
        return;
    }
    const LVM_VG_SB *live = nullptr;
    SPACE_INFO *space = nullptr;
    if (block.isLvm) {
        // A group can span several arrays. If md2 and md3 share one, md2 makes the space and md3
        // only adds its RAID copy, with no second record and no rise in the count.
        SPACE_FILTER byGroup = {};
        byGroup.szVgUuid = block.szVgUuid;
        SPACE_INFO *same = nullptr;
        if (VEXOSpaceInfoSearch(r.spaces, &byGroup, &same) == 1 && same) {
            PushRaidCopy(*same, raid);
            return;
        }
        LVM_VG_SB_QUERY query = {block.szVgUuid, nullptr};
        LVM_VG_SB *group = nullptr;
        // Without a live group the space is first sought in the current map. If that fails too,
        // NewSpace builds it from the block alone and its group stays marked as not normal.
        if (VEXOLvmVgSbListSearch(r.groups, &query, &group) == 1) {
            live = group;
        } else if (SpaceSplitFromOldMap(&raid, r.spaces, &space) != 1) {
            space = nullptr;
        }
    }
    if (!space) {
        space = NewSpace(raid, block, live);
        if (!space) {
            return;
        }
    }
    Metas(r, *space, block);
    Keep(r, space);
}

// An array without members: its space is taken over from the current map (step g).
void DumpMemberless(Rebuild &r, const RAID_INFO &raid) {
    SPACE_INFO *space = nullptr;
    if (SpaceSplitFromOldMap(&raid, r.spaces, &space) != 1 || !space) {
        return;
    }
    SPACE_META *current = nullptr;
    if (VEXOSpaceMetaGet(space->szSpacePath, &current) == 0) {
        // The records are copied one by one because the fetched list is freed right after.
        for (const SPACE_META *m = current; m; m = m->pNext) {
            PushMeta(r, m->szName, m->szDesc, m->szReuseSpaceId);
        }
    }
    VEXOSpaceMetaFree(current);
    Keep(r, space);
}

// The space of the first data partition of a unit without RAID: 0 none, 1 one, -1 failure.
int PlainDataVolume(Rebuild &r) {
    char device[128];
    if (VEXODiskFirstDataDevicePathGet(device, sizeof device) != 0) {
        VLIBC_LOG(LOG_ERR, "unable to get data partition");
        return -1;
    }
    const int ext = VEXOFSGetExtTypeByDev(device);
    // Any other file system type counts as no volume rather than as a failure, so the dump goes
    // on.
    if (ext != FS_TYPE_EXT3 && ext != FS_TYPE_EXT4) {
        VLIBC_LOG(LOG_DEBUG, "%s not exist or vexo block not found", device);
        return 0;
    }
    SPACE_INFO *space = VEXOSpaceInfoAlloc();
    if (!space) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc space file obj");
        return -1;
    }
    space->spaceType = SPACE_TYPE_VOLUME;
    SetField(space->szReferencePath, "/volume1");
    SetField(space->szSpacePath, device);
    SetField(space->szDevicePath, device);
    if (VEXOSpaceInfoPush(&r.spaces, space) != 0) {
        VEXOSpaceInfoFree(space);
        VLIBC_LOG(LOG_ERR, "Failed to push map object");
        return -1;
    }
    return 1;
}

}  // namespace

extern "C" int VEXOSpaceMapFileDump(void) try {
    Rebuild r;
    RAID_LIST *raids = nullptr;
    vlibc::ScopeExit release([&] {
        VEXOSpaceInfoFree(r.spaces);
        VEXOSpaceMetaFree(r.metas);
        VEXOLvmVgSbListFree(r.groups);
        VEXORaidListFree(raids);
        VEXOSpaceBlockFree(r.block);
    });
    int plain = 0;
    if (!VLIBCConfSupportRaid()) {
        plain = PlainDataVolume(r);
        if (plain < 0) {
            return -1;
        }
    }
    // Giving up here matters: with no group list, LVM arrays would be taken for arrays whose group
    // is gone.
    if (VEXOLvmVgSbEnum(&r.groups) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum LVM VG list");
        return -1;
    }
    if (VEXORaidInfoEnum(&raids) > 0 && raids) {
        r.block = VEXOSpaceBlockAlloc();
        if (!r.block) {
            VLIBC_LOG(LOG_ERR, "Failed to alloc space block");
            return -1;
        }
        for (RAID_LIST *n = raids; n; n = n->pNext) {
            RAID_INFO *raid = n->pInfo;
            // Whole paths are compared, so /dev/md10 is not skipped along with /dev/md1.
            if (!raid || strcmp(raid->szDevPath, "/dev/md0") == 0 || strcmp(raid->szDevPath, "/dev/md1") == 0) {
                continue;
            }
            if (raid->pDisks) {
                DumpArray(r, *raid);
            } else {
                DumpMemberless(r, *raid);
            }
        }
    }
    // Also reached when no arrays are found, in which case the map holds at most the plain data
    // volume.
    if (SpaceMapFileWrite(r.spaces, r.metas) != 0) {
        return -1;
    }
    // Counts spaces, not arrays: two arrays sharing one group plus one separate array give 2.
    return r.count + plain;
}
VLIBC_CATCH_ALL(-1)
