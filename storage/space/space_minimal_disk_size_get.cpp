// The smallest disk a space can take for a repair or an expansion.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "space_internal.h"
#include "vexo/disk.h"
#include "vexo/partition.h"
#include "vexo/raid.h"
#include "vexo/space_expand.h"
#include "vexo/space_partition.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_minimal_disk_size_get");

namespace {

// The room an SSD cache's array needs beyond its component size.
constexpr uint64_t kCacheExtra = 256 + 65536;

std::string DiskOf(const char *szPath) {
    char disk[128];
    return VEXODiskPartitionNumRemove(szPath, disk, sizeof disk) == 0 ? disk : "";
}

// Takes the disks of the array's members out of the list.
void StrikeMembers(VLIBC_SZLIST *pDisks, const RAID_INFO &raid) {
    for (const RAID_DISK_LIST *m = raid.pDisks; m; m = m->pNext) {
        const int idx = VLIBCSzListFind(pDisks, DiskOf(m->szDevPath).c_str());
        if (idx >= 0) {
            VLIBCSzListRemove(pDisks, idx);
        }
    }
}

// The disk that dropped out of a degraded FXR space: the disk of a faulty member of a
// degraded array, else a disk of the space that is no member of such an array yet carries
// its superblock.  Empty when there is none; false when the disks cannot be listed.
bool FailedDisk(SPACE_INFO &space, std::string *pDisk) {
    vexospace::ListPtr disks = vexospace::NewList(512);
    if (!disks) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
        return false;
    }
    VLIBC_SZLIST *raw = disks.release();
    const int count = VEXOSpaceDiskEnum(&space, &raw);
    disks.reset(raw);
    if (count < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum disk of space [%s]", space.szSpacePath);
        return false;
    }
    for (const RAID_LIST *r = space.pRaidList; r; r = r->pNext) {
        RAID_INFO *raid = r->pInfo;
        if (!raid || raid->status != RAID_STATUS_DEGRADED) {
            continue;
        }
        for (const RAID_DISK_LIST *m = raid->pDisks; m; m = m->pNext) {
            if (m->status == RAID_DISK_FAULTY) {
                *pDisk = DiskOf(m->szDevPath);
                return true;
            }
        }
        StrikeMembers(disks.get(), *raid);
        for (int i = 0; i < disks->nItem; ++i) {
            const char *disk = VLIBCSzListGet(disks.get(), i);
            if (VEXORaidIsDiskBelongTo(raid, 0, disk)) {
                *pDisk = disk;
                return true;
            }
        }
    }
    return true;
}

// Whether the array counts for an FXR space's bound.
bool Considered(RAID_INFO *raid, bool degraded, const std::string &failed) {
    if (!degraded) {
        return true;
    }
    if (failed.empty()) {
        return raid->status == RAID_STATUS_DEGRADED;
    }
    return VEXORaidDiskListSearch(raid->pDisks, failed.c_str(), nullptr) == 1 ||
           VEXORaidIsDiskBelongTo(raid, 0, failed.c_str());
}

// An FXR space: the end of its highest data partition on the disk of that array's first
// member (of the arrays a failed disk belongs to, when the space is degraded).
int FxrMinimal(SPACE_INFO &space, uint64_t *pBytes) {
    if (!space.pRaidList) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        *pBytes = 0;
        return 0;
    }
    const bool degraded = (space.status.flags & SPACE_FLAG_DEGRADED) != 0;
    std::string failed;
    if (degraded && !FailedDisk(space, &failed)) {
        return -1;
    }
    int maxPart = 0;
    std::string disk;
    for (const RAID_LIST *r = space.pRaidList; r; r = r->pNext) {
        if (!r->pInfo || !Considered(r->pInfo, degraded, failed)) {
            continue;
        }
        const char *first = r->pInfo->pDisks ? r->pInfo->pDisks->szDevPath : "";
        DISK_PATH_INFO parsed;
        if (!r->pInfo->pDisks || VEXODiskPathParse(first, &parsed) != 0) {
            VLIBC_LOG(LOG_ERR, "Bad disk path [%s]", first);
            continue;
        }
        if (parsed.partition > maxPart) {
            maxPart = parsed.partition;
            disk = DiskOf(first);
        }
    }
    if (maxPart <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get max partition num of space [%s], maxPartNo=%d", space.szSpacePath, maxPart);
        return -1;
    }
    uint64_t start = 0;
    int type = 0;
    const int64_t size = RCPartitionConfigs(maxPart, disk.c_str(), &start, &type);
    if (size < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get partition info of [%s%d]", disk.c_str(), maxPart);
        return -1;
    }
    *pBytes = (start + uint64_t(size)) * 512;
    return 0;
}

// Spaces of arrays: the smallest member an array of the space needs, with its superblock
// room and, below md100, the layout's reserve in front of the data.
uint64_t RaidMinimal(const SPACE_MIN_SIZE_REQUEST &req) {
    uint64_t best = 0;
    for (const RAID_LIST *r = req.pSpace->pRaidList; r; r = r->pNext) {
        const RAID_INFO *raid = r->pInfo;
        if (!raid || raid->ullComponentSize == 0 || (req.szMdPath && strcmp(raid->szDevPath, req.szMdPath) != 0)) {
            continue;
        }
        uint64_t need = raid->ullComponentSize + VEXORaidSuperblockSizeGet(raid);
        int md = -1;
        if (sscanf(raid->szDevPath, "/dev/md%d", &md) == 1 && md < 100) {
            const SPACE_RESERVED_REQUEST reserve = {SPACE_RESERVED_LAYOUT, 0, req.pVersion};
            need += VEXOSpaceDiskReservedSizeGet(&reserve) * 512;
        }
        if (best == 0 || need < best) {
            best = need;
        }
    }
    return best;
}

}  // namespace

extern "C" int VEXOSpaceMinimalDiskSizeGet(const SPACE_MIN_SIZE_REQUEST *pReq, uint64_t *pullBytes) try {
    if (!pReq || !pReq->pSpace || !pullBytes) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    SPACE_INFO &space = *pReq->pSpace;
    uint64_t bytes = 0;
    if (space.spaceType == SPACE_TYPE_SSD_CACHE) {
        if (space.pRaidList && space.pRaidList->pInfo) {
            bytes = space.pRaidList->pInfo->ullComponentSize + kCacheExtra;
        } else {
            VLIBC_ERR(VLIBC_E_ARG);
        }
    } else {
        switch (space.deviceType) {
        case SPACE_DEVICE_SINGLE:
            break;
        case SPACE_DEVICE_FXR:
            if (FxrMinimal(space, &bytes) != 0) {
                return -1;
            }
            break;
        case SPACE_DEVICE_CUSTOM_RAID:
        case SPACE_DEVICE_EUNIT_RAID:
        case SPACE_DEVICE_EUNIT_MIXED:
        case SPACE_DEVICE_MULTI_RAID:
            bytes = RaidMinimal(*pReq);
            break;
        default:
            VLIBC_LOG(LOG_DEBUG, "unsupport space type: %d", space.deviceType);
            break;
        }
    }
    *pullBytes = bytes;
    return 0;
}
VLIBC_CATCH_ALL(-1)
