// Preparing solid-state disks for an SSD-cache space.
#include "vexo/disk.h"
#include "vexo/partition.h"
#include "vexo/raid.h"
#include "vexo/space_ssd_cache.h"
#include "vlibc/conf.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ssd_cache_disk_init");

namespace {

// The one partition of an SSD-cache disk.
constexpr PARTITION_PARAM kCachePartition = {1, 0xfd, 256, 0};

// One system array as the preparation takes disks out of it.
struct SystemArray {
    const char *szMdPath;
    bool root;  // md0, else md1 (swap)
    RAID_INFO *pInfo;
    int active;  // active members left
};

// Takes the disk out of the array when it is a member; never the last active member.
bool Leave(SystemArray &a, const char *szDisk) {
    RAID_DISK_LIST *member = nullptr;
    if (VEXORaidDiskListSearch(a.pInfo->pDisks, szDisk, &member) != 1) {
        return true;
    }
    if (a.active <= 1) {
        if (a.root) {
            VLIBC_LOG(LOG_ERR, "Not enough root device. Can't remove [%s] from md0", szDisk);
        } else {
            VLIBC_LOG(LOG_ERR, "Not enough swap device. Can't remove [%s] from md1", szDisk);
        }
        return false;
    }
    if (VEXORaidRemoveDisk(a.szMdPath, member->szDevPath, 1) != 0) {
        if (a.root) {
            VLIBC_LOG(LOG_ERR, "Fail to remove [%s] from root device. [0x%04X %s:%d]", szDisk, VLIBC_ERR_ARGS);
        } else {
            VLIBC_LOG(LOG_ERR, "Fail to remove [%s] from swap device. [0x%04X %s:%d]", szDisk, VLIBC_ERR_ARGS);
        }
        return false;
    }
    if (member->status & RAID_DISK_IN_SYNC) {
        --a.active;  // the next disk must find the array as it now is
    }
    return true;
}

// Makes the disk an SSD-cache disk and pushes its partition onto *ppParts.
bool Prepare(SystemArray &root, SystemArray &swap, const char *szDisk, VLIBC_SZLIST **ppParts) {
    if (!Leave(root, szDisk) || !Leave(swap, szDisk)) {
        return false;
    }
    if (VLIBCConfSupportCheck("support_config_swap") && VEXODiskAssignToSwap(szDisk, DISK_SWAP_REMOVE) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to remove [%s] from swap list. [0x%04X %s:%d]", szDisk, VLIBC_ERR_ARGS);
        return false;
    }
    VEXOPartitionClean(szDisk, PARTITION_CLEAN_ALL);
    VLIBC_LOG(LOG_ERR, "[INFO] Clean all partitions of [%s]", szDisk);
    if (VEXOPartitionExec(PARTITION_EXEC_CREATE, szDisk, &kCachePartition) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to create ssd cache on disk [%s]. [0x%04X %s:%d]", szDisk, VLIBC_ERR_ARGS);
        return false;
    }
    char part[128];
    if (VEXODiskDevicePartitionPathGet(szDisk, 1, part, sizeof part) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get partition 1 of [%s]. [0x%04X %s:%d]", szDisk, VLIBC_ERR_ARGS);
        return false;
    }
    if (VLIBCSzListPush(ppParts, part) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to push [%s]. [0x%04X %s:%d]", part, VLIBC_ERR_ARGS);
        return false;
    }
    VLIBC_LOG(LOG_ERR, "[INFO] Create [%s]", part);
    return true;
}

}  // namespace

extern "C" int VEXOSSDCacheDiskInit(const VLIBC_SZLIST *pDisks, VLIBC_SZLIST **ppParts) try {
    if (!pDisks || !ppParts) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    // Every disk is handed to sfdisk: a name it would take for an option is refused
    // before any disk leaves the system arrays.
    for (int i = 0; i < pDisks->nItem; ++i) {
        const char *szDisk = VLIBCSzListGet(pDisks, i);
        if (!szDisk || !szDisk[0] || szDisk[0] == '-') {
            VLIBC_LOG(LOG_ERR, "Bad parameters");
            VLIBC_ERR(VLIBC_E_ARG);
            return -1;
        }
    }
    RAID_SYSTEM_INFO system{};
    if (VEXORaidSystemGet(&system) != 0) {
        VLIBC_LOG(LOG_DEBUG, "Can not render volume status since System RAID can NOT be open.");
        return -1;
    }
    vlibc::ScopeExit freeSystem([&] { VEXORaidSystemFree(&system); });
    SystemArray root{"/dev/md0", true, system.pRoot, system.pRoot->activeDisks};
    SystemArray swap{"/dev/md1", false, system.pSwap, system.pSwap->activeDisks};
    VLIBC_SZLIST *parts = VLIBCSzListAlloc(512);
    if (!parts) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc list. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    for (int i = 0; i < pDisks->nItem; ++i) {
        if (!Prepare(root, swap, VLIBCSzListGet(pDisks, i), &parts)) {
            VLIBCSzListFree(parts);
            return -1;
        }
    }
    *ppParts = parts;
    return 0;
}
VLIBC_CATCH_ALL(-1)
