// The system partitions of the disks of a storage space: created, and joined to the system arrays.
#include <string.h>

#include "vexo/disk.h"
#include "vexo/partition.h"
#include "vexo/raid.h"
#include "vexo/space_sys_partition.h"
#include "vlibc/conf.h"
#include "vlibc/err.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Puts system partitions on the disks of a list and, where RAID is supported, joins internal disks
// to /dev/md0 and /dev/md1. VEXOSpaceDiskSysPartitionCreateJoin picks one step for the whole run:
// the plain create, or the join, which works from a RAID_SYSTEM_INFO read once before the loop.
// Both steps can reach SpaceDiskSysPartitionCreate, which wipes the disk's partitions, so each
// first checks the disk's part in the running system. The first failing disk ends the run, and
// earlier disks keep their changes.
VLIBC_UNIT("space_disk_sys_partition");

namespace {

// The per-disk step of the unit.
using DiskStep = int (*)(const char *, const DISK_PATH_INFO *, const RAID_SYSTEM_INFO *);

// Grows a system array to the unit's maximum disk count.
void GrowToMaxDisks(const RAID_INFO *pArray, int maxDisks) {
    if (!pArray || pArray->raidDisks >= maxDisks) {
        return;
    }
    // The call gets the number of slots to add, not the new total: an array of 4 with a maximum of
    // 12 passes 8. A failure is only logged, and the disks are still handled.
    if (VEXORaidDevCountChange(pArray->szDevPath, maxDisks - pArray->raidDisks) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to change RAID [%s] device count to %d, err=" VLIBC_ERR_FMT, pArray->szDevPath,
                  maxDisks, VLIBC_ERR_ARGS);
    }
}

// Adds partition iPart of the disk to the system array szMdPath.
int AddBack(const char *szDiskPath, int iPart, const char *szMdPath) {
    char part[128] = "";
    if (VEXODiskDevicePartitionPathGet(szDiskPath, iPart, part, sizeof part) != 0 || VEXORaidAdd(szMdPath, part) != 0) {
        // part stays empty when the path lookup put nothing in it; the message then names the disk
        // instead.
        VLIBC_LOG(LOG_ERR, "Failed to add %s into %s", part[0] ? part : szDiskPath, szMdPath);
        return -1;
    }
    return 0;
}

}  // namespace

// Destructive: the old partitions are cleaned before the system ones are created, and a failure of
// the second call does not bring them back. Callers must rule out a disk in use, as nothing here
// checks.
extern "C" int SpaceDiskSysPartitionCreate(const char *szDiskPath) {
    if (!szDiskPath) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (VEXOPartitionClean(szDiskPath, PARTITION_CLEAN_ALL) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to clean all partition of %s, errno=0x%X", szDiskPath, VLIBCErrGet());
        return -1;
    }
    if (VEXOPartitionCreate(szDiskPath, PARTITION_CREATE_SYSTEM, nullptr) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create system partition of %s, errno=0x%X", szDiskPath, VLIBCErrGet());
        return -1;
    }
    return 0;
}

// The step for systems without RAID support; the last two parameters are there only to fit
// DiskStep. The test against the system device has to stay ahead of the create, which would
// otherwise clean the disk the system runs from.
extern "C" int SpaceDiskSysPartitionCreateNoRaid(const char *szDiskPath, const DISK_PATH_INFO *pInfo,
                                                 const RAID_SYSTEM_INFO *pSystem) {
    (void)pInfo;
    (void)pSystem;
    if (!szDiskPath) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    char sysDev[128];
    if (VEXODiskSysDevicePathGet(sysDev, sizeof sysDev) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get system device path, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    if (strncmp(sysDev, szDiskPath, strlen(szDiskPath)) == 0) {
        return 0;  // the disk holds the running system
    }
    if (SpaceDiskSysPartitionCreate(szDiskPath) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create system partition of disk path '%s', errno=0x%X", szDiskPath,
                  VLIBCErrGet());
        return -1;
    }
    return 0;
}

// Goes by the disk's membership in the system arrays: 0 means it is in none and gets fresh
// partitions, while a positive answer keeps its partitions and at most adds missing members back.
extern "C" int SpaceDiskSysPartitionJoin(const char *szDiskPath, const DISK_PATH_INFO *pInfo,
                                         const RAID_SYSTEM_INFO *pSystem) {
    if (!szDiskPath || !pInfo || !pSystem) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int state = 0;
    const int member = VEXORaidSystemDiskStatusGet(pSystem, szDiskPath, &state);
    if (member < 0) {
        // Without an answer the disk's state is unknown: neither created over nor skipped.
        VLIBC_LOG(LOG_ERR, "Fail to get system raid status of [%s]", szDiskPath);
        return -1;
    }
    if (member == 0) {
        if (SpaceDiskSysPartitionCreate(szDiskPath) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to create system partition of disk path '%s', errno=0x%X", szDiskPath,
                      VLIBCErrGet());
            return -1;
        }
        VLIBC_LOG(LOG_ERR, "[Info] Create system partition of disk path '%s', diskID.cnr=%d", szDiskPath,
                  pInfo->diskType);
        if (pInfo->diskType == DISK_TYPE_INTERNAL) {
            if (VEXORaidSystemAdd(szDiskPath) != 0) {
                VLIBC_LOG(LOG_ERR, "Failed to add system partition of %s, errno=0x%X", szDiskPath, VLIBCErrGet());
                return -1;
            }
            return 0;
        }
        // A disk of this type gets the partitions but is not added to the system arrays.
        if (pInfo->diskType == DISK_TYPE_EUNIT) {
            return 0;
        }
        VLIBC_LOG(LOG_ERR, "Bad disk type: '%s', errno=0x%X", szDiskPath, VLIBCErrGet());
        return -1;
    }
    // Only an internal disk in the abnormal state is repaired; other disks that are already
    // members stay as they are.
    if (pInfo->diskType != DISK_TYPE_INTERNAL || state != RAID_SYSTEM_DISK_ABNORMAL) {
        return 0;
    }
    int root = 0;
    int swap = 0;
    if (VEXORaidSystemDiskStatusDetailGet(pSystem, szDiskPath, &root, &swap) < 0) {
        VLIBC_LOG(LOG_ERR, "Fail to get system raid status of [%s]", szDiskPath);
        return -1;
    }
    // Partition 1 goes to /dev/md0 and partition 2 to /dev/md1. Each is added only when reported
    // as not a member, so a disk that dropped out of one array is not added again to the other.
    if (root == RAID_DISK_NOT_MEMBER && AddBack(szDiskPath, 1, "/dev/md0") != 0) {
        return -1;
    }
    if (swap == RAID_DISK_NOT_MEMBER) {
        // Swap has a further condition: with an answer other than 1 or 2 the disk stays out of
        // /dev/md1, and that is not an error.
        const int assigned = VEXODiskIsAssignedToSwap(szDiskPath);
        if ((assigned == 1 || assigned == 2) && AddBack(szDiskPath, 2, "/dev/md1") != 0) {
            return -1;
        }
    }
    return 0;
}

extern "C" int VEXOSpaceDiskSysPartitionCreateJoin(const VLIBC_SZLIST *pDisks) {
    if (!pDisks) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    RAID_SYSTEM_INFO system{};
    // Set up before the read, so system is released on every return, the failed read included.
    vlibc::ScopeExit freeSystem([&] { VEXORaidSystemFree(&system); });
    DiskStep step = SpaceDiskSysPartitionCreateNoRaid;
    if (VLIBCConfSupportRaid() == 1) {
        if (VEXORaidSystemGet(&system) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get system RAID info for %s, errno=0x%X", "/dev/md0 and /dev/md1",
                      VLIBCErrGet());
            return -1;
        }
        const int maxDisks = VLIBCConfMaxdisksGet();
        GrowToMaxDisks(system.pRoot, maxDisks);
        GrowToMaxDisks(system.pSwap, maxDisks);
        step = SpaceDiskSysPartitionJoin;
    }
    // An empty list gives 0, though with RAID support the growing of the arrays has been tried by
    // then.
    for (int i = 0; i < pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        DISK_PATH_INFO info{};
        if (VEXODiskPathParse(disk, &info) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to parse disk path %s, errno=0x%X", disk, VLIBCErrGet());
            return -1;
        }
        if (step(disk, &info, &system) != 0) {
            return -1;
        }
    }
    return 0;
}
