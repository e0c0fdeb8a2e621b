// The records of map spaces: detailed and light copies of what the map file
// says, completed from the running arrays and volume groups.
#include "space_internal.h"
#include "vexo/disk.h"
#include "vexo/disk_port.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Builds new space records from those of the map. LightCopy takes over the plain fields only;
// DetailedCopy also reads the arrays anew, duplicates the volume group and then derives sizes,
// device type, redundancy, status and container. Both start with BareCopy, which drops the map's
// pointers, and end in Finish. Some derivations read what earlier ones set, so the order in
// DetailedCopy matters.
VLIBC_UNIT("space_info_copy");

namespace vexospace {
namespace {

// Appends nodes in order (VEXORaidListPush puts later records right behind the head).
class RaidListBuilder {
public:
    // tail_ is the address of the link to fill next, so an append needs no walk; nodes already in
    // the list are skipped once, here. The caller's list pointer must outlive the builder.
    explicit RaidListBuilder(RAID_LIST **list) : tail_(list) {
        while (*tail_) {
            tail_ = &(*tail_)->pNext;
        }
    }
    // info belongs to the list only after true; on false the caller still has to free it.
    bool Append(RAID_INFO *info) {
        auto *node = static_cast<RAID_LIST *>(calloc(1, sizeof(RAID_LIST)));
        if (!node) {
            VLIBC_LOG(LOG_ERR, "Failed to alloc RAID list, errno=%m");
            return false;
        }
        node->pInfo = info;
        *tail_ = node;
        tail_ = &node->pNext;
        return true;
    }

private:
    RAID_LIST **tail_;
};

// An array of one disk counts whatever its level, even RAID 1.
bool NoRedundancy(const RAID_INFO &raid) {
    return raid.level == RAID_LEVEL_0 || raid.level == RAID_LEVEL_LINEAR || raid.raidDisks == 1;
}

const RAID_INFO *FirstRaid(const SPACE_INFO &s) { return s.pRaidList ? s.pRaidList->pInfo : nullptr; }

int RaidCount(const SPACE_INFO &s) {
    int n = 0;
    for (const RAID_LIST *node = s.pRaidList; node; node = node->pNext) {
        n += node->pInfo != nullptr;
    }
    return n;
}

bool MemberOnPartition(const SPACE_INFO &s, int partition) {
    for (const RAID_LIST *node = s.pRaidList; node; node = node->pNext) {
        for (const RAID_DISK_LIST *d = node->pInfo ? node->pInfo->pDisks : nullptr; d; d = d->pNext) {
            char disk[128];
            if (VEXODiskPartitionNumGet(d->szDevPath, disk, sizeof disk) == partition) {
                return true;
            }
        }
    }
    return false;
}

// Array numbers above 100 are judged first and outweigh the path: md2 with md101 gives the mixed
// type, md101 alone the pure one. Under /dev/vg a member on partition 5 decides before the test
// for several arrays with a member on partition 3.
int DeviceType(const SPACE_INFO &s) {
    int high = 0;
    int low = 0;
    for (const RAID_LIST *node = s.pRaidList; node; node = node->pNext) {
        if (node->pInfo) {
            ++(node->pInfo->mdNum > 100 ? high : low);
        }
    }
    if (high > 0) {
        return low > 0 ? SPACE_DEVICE_EUNIT_MIXED : SPACE_DEVICE_EUNIT_RAID;
    }
    if (StartsWith(s.szSpacePath, "/dev/md")) {
        return SPACE_DEVICE_CUSTOM_RAID;
    }
    if (StartsWith(s.szSpacePath, "/dev/vg")) {
        if (MemberOnPartition(s, 5)) {
            return SPACE_DEVICE_FXR;
        }
        if (s.pVg && RaidCount(s) > 1 && MemberOnPartition(s, 3)) {
            return SPACE_DEVICE_MULTI_RAID;
        }
        return SPACE_DEVICE_CUSTOM_RAID;
    }
    const DISK_PORT_TYPE port = VEXODiskPortTypeGet(s.szSpacePath);
    return port != DISK_PORT_UNKNOWN && port != DISK_PORT_BOOT ? SPACE_DEVICE_SINGLE : SPACE_DEVICE_CUSTOM_RAID;
}

// The first array's level stands for the whole space. deviceType must be set before the call, or
// the answer is 0.
int FxrRedundancy(const SPACE_INFO &s) {
    if (s.deviceType != SPACE_DEVICE_FXR) {
        return 0;
    }
    const RAID_INFO *first = FirstRaid(s);
    if (!first) {
        return 1;
    }
    switch (first->level) {
    case RAID_LEVEL_6:
        return 2;
    case RAID_LEVEL_1:
    case RAID_LEVEL_5:
        return 1;
    default:
        VLIBC_LOG(LOG_ERR, "unknown RAID level: %d", int(first->level));
        return 1;
    }
}

// The task follows the first array alone, even when another one is syncing.
int ResyncTask(const RAID_INFO *first) {
    if (!first) {
        return SPACE_TASK_NONE;
    }
    if (NoRedundancy(*first)) {
        return SPACE_TASK_COPY;
    }
    switch (first->level) {
    case RAID_LEVEL_1:
        return SPACE_TASK_RAID1_RESYNC;
    case RAID_LEVEL_5:
    case RAID_LEVEL_6:
    case RAID_LEVEL_10:
        return SPACE_TASK_RAID_RESYNC;
    default:
        return SPACE_TASK_NONE;
    }
}

// Sums the arrays' progress and takes the state from the total. An array running at 30 of 100 and
// one pending with 50 add 30 to done and 150 to total, which means resync. Crashed and degraded
// arrays show as flags, so a degraded space can still have the normal state.
void DecideStatus(SPACE_INFO *s, bool vgNormal) {
    SPACE_STATUS &st = s->status;
    for (const RAID_LIST *node = s->pRaidList; node; node = node->pNext) {
        const RAID_INFO *raid = node->pInfo;
        if (!raid) {
            continue;
        }
        if (raid->status == RAID_STATUS_CRASHED) {
            st.flags |= SPACE_FLAG_CRASHED;
            // A crashed array adds no progress to the sums.
            continue;
        }
        if (raid->syncStatus.state == RAID_SYNC_RUNNING) {
            st.ullDone += raid->syncStatus.done;
            st.ullTotal += raid->syncStatus.total;
        } else if (raid->syncStatus.state == RAID_SYNC_PENDING) {
            st.ullTotal += raid->syncStatus.total;
        } else if (raid->syncStatus.state == RAID_SYNC_NONE && NoRedundancy(*raid)) {
            // With no sync to count on such an array, the progress of a copy on its device is
            // asked for; both values start at 0 in case the call sets nothing.
            uint64_t done = 0;
            uint64_t total = 0;
            VEXODiskDDProgressGet(raid->szDevPath, &done, &total);
            st.ullDone += done;
            st.ullTotal += total;
        }
        if (raid->status == RAID_STATUS_DEGRADED) {
            st.flags |= SPACE_FLAG_DEGRADED;
        }
    }
    if (!vgNormal) {
        st.flags |= SPACE_FLAG_VG_ABNORMAL;
    }
    if (st.ullTotal > 0) {
        st.state = SPACE_STATE_RESYNC;
        st.task = ResyncTask(FirstRaid(*s));
    } else {
        st.state = SPACE_STATE_NORMAL;
        st.task = SPACE_TASK_NONE;
    }
}

// When the disk list or the lookup fails, containerType keeps the value taken from the map record.
void DecideContainer(SPACE_INFO *s) {
    if (s->deviceType == SPACE_DEVICE_SINGLE) {
        s->containerType = SPACE_CONTAINER_INTERNAL;
        return;
    }
    VLIBC_SZLIST *disks = VLIBCSzListAlloc(256);
    if (!disks) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc disk list");
        return;
    }
    // The push takes the address of disks, so the guard captures by reference and frees whatever
    // the pointer holds at the end.
    vlibc::ScopeExit freeDisks([&] { VLIBCSzListFree(disks); });
    for (const RAID_LIST *node = s->pRaidList; node; node = node->pNext) {
        for (const RAID_DISK_LIST *d = node->pInfo ? node->pInfo->pDisks : nullptr; d; d = d->pNext) {
            if (VLIBCSzListPush(&disks, d->szDevPath) < 0) {
                VLIBC_LOG(LOG_ERR, "Failed to alloc disk list");
                return;
            }
        }
    }
    SPACE_CONTAINER_INFO container{};
    if (VEXOSpaceDiskListContainerType(disks, &container) == 0) {
        s->containerType = container.containerType;
    }
}

// The last step of both copies.
void Finish(SPACE_INFO *s) {
    if (strcmp(s->szReferencePath, "@storage_pool") == 0) {
        SetField(s->szReferencePath, s->szDevicePath);
    }
    s->szSnapOriginPath[0] = '\0';
}

SPACE_INFO *BareCopy(const SPACE_INFO &map) {
    SPACE_INFO *s = VEXOSpaceInfoAlloc();
    if (s) {
        *s = map;
        // The assignment also copied the map's pointers. Left in place, they would have both
        // records release the same volume group and arrays.
        s->pNext = nullptr;
        s->pVg = nullptr;
        s->pRaidList = nullptr;
    }
    return s;
}

// Each array read afresh by its md path, keeping the map's UUID; arrays that
// cannot be read are left out.
void ReadRaids(const SPACE_INFO &map, SPACE_INFO *s) {
    RaidListBuilder raids(&s->pRaidList);
    for (const RAID_LIST *node = map.pRaidList; node; node = node->pNext) {
        if (!node->pInfo) {
            continue;
        }
        RAID_INFO *fresh = nullptr;
        if (VEXORaidInfoGet(node->pInfo->szDevPath, &fresh) != 1 || !fresh) {
            continue;
        }
        SetField(fresh->szUuid, node->pInfo->szUuid);
        if (!raids.Append(fresh)) {
            VEXORaidInfoFree(fresh);
        }
    }
}

}  // namespace

LVM_VG_INFO *VgInfoDup(const LVM_VG_INFO &vg) {
    LVM_VG_INFO *copy = VEXOLvmVgInfoAlloc();
    if (!copy) {
        return nullptr;
    }
    // The struct assignment below overwrites the list that came with the allocation. It is kept
    // aside and put back, or it would leak and the copy would fill the source's list.
    VLIBC_SZLIST *pvs = copy->pPvList;
    LVM_LV_INFO *lvs = vg.pLvList ? VEXOLvmLvInfoListDup(vg.pLvList) : nullptr;
    *copy = vg;
    // A fresh copy has one holder; shareCount counts only those beyond the first.
    copy->shareCount = 0;
    copy->pPvList = pvs;
    copy->pLvList = lvs;
    // A source without logical volumes is no failure; a list that could not be duplicated is.
    bool ok = !vg.pLvList || lvs;
    for (int i = 0; ok && vg.pPvList && i < vg.pPvList->nItem; ++i) {
        ok = VLIBCSzListPush(&copy->pPvList, VLIBCSzListGet(vg.pPvList, i)) >= 0;
    }
    if (!ok) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc LVM VG info, errno=%m");
        VEXOLvmVgInfoRelease(copy);
        return nullptr;
    }
    return copy;
}

RAID_LIST *RaidListDup(const RAID_LIST *list) {
    RAID_LIST *copy = nullptr;
    RaidListBuilder builder(&copy);
    for (; list; list = list->pNext) {
        if (!list->pInfo) {
            continue;
        }
        RAID_INFO *raid = VEXORaidInfoDup(list->pInfo);
        // All or nothing: one array that cannot be copied gives up the whole list, while ReadRaids
        // merely leaves such an array out.
        if (!raid || !builder.Append(raid)) {
            VLIBC_LOG(LOG_ERR, "failed to dup RAID");
            VEXORaidInfoFree(raid);
            VEXORaidListFree(copy);
            return nullptr;
        }
    }
    return copy;
}

SPACE_INFO *LightCopy(const SPACE_INFO &map) {
    SPACE_INFO *s = BareCopy(map);
    if (s) {
        Finish(s);
    }
    return s;
}

SPACE_INFO *DetailedCopy(const SPACE_INFO &map) {
    SPACE_INFO *s = BareCopy(map);
    if (!s) {
        return nullptr;
    }
    ReadRaids(map, s);
    if (map.pVg) {
        s->pVg = VgInfoDup(*map.pVg);
        for (LVM_LV_INFO *lv = s->pVg ? s->pVg->pLvList : nullptr; lv; lv = lv->pNext) {
            uint64_t bytes = 0;
            // The size read from the device replaces the map's, and 0 marks one that could not be
            // read.
            lv->ullSize = VEXOSpaceDeviceSizeGet(lv->szMapperPath, &bytes) == 0 ? bytes : 0;
        }
    }
    // With a volume group the size is the group's total from the map, even if duplicating the
    // group failed. Only a space that is no pool and has no group is measured on its device.
    if (s->spaceType == SPACE_TYPE_POOL) {
        s->ullSize = map.pVg ? map.pVg->ullTotalSize : 0;
    } else if (map.pVg) {
        s->ullSize = map.pVg->ullTotalSize;
    } else {
        uint64_t bytes = 0;
        s->ullSize = VEXOSpaceDeviceSizeGet(s->szSpacePath, &bytes) == 0 ? bytes : 0;
    }
    // DeviceType needs the arrays and the group filled in above, and FxrRedundancy and
    // DecideContainer need its result. A space without a volume group is not flagged as having an
    // abnormal one.
    s->deviceType = DeviceType(*s);
    s->fxrRedundancy = FxrRedundancy(*s);
    DecideStatus(s, !map.pVg || map.pVg->normal);
    DecideContainer(s);
    Finish(s);
    return s;
}

}  // namespace vexospace
