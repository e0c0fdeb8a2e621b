// The two system arrays and the state of a disk in them.
#include <string.h>
#include <syslog.h>

#include "raid_internal.h"
#include "vexo/disk.h"
#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

// Loads /dev/md0 and /dev/md1 as a pair and judges one disk against both. The pair is filled whole
// or left empty, and the status calls refuse it when either array is missing, so a successful load
// comes first and the free last. The overall verdict takes the two member statuses and weighs them
// against whether the disk is assigned to swap.
VLIBC_UNIT("raid_system");

namespace {

constexpr char kRootArray[] = "/dev/md0";
constexpr char kSwapArray[] = "/dev/md1";

// The member status of the disk in one array, RAID_DISK_NOT_MEMBER when absent; false on failure.
bool MemberStatus(const RAID_INFO *array, const char *disk, int *status) {
    RAID_DISK_LIST *found = nullptr;
    // Only 1 counts as found; another non-negative result is an answer too, given without touching
    // the entry.
    int rc = VEXORaidDiskListSearch(array->pDisks, disk, &found);
    if (rc < 0) {
        return false;
    }
    *status = rc == 1 ? found->status : RAID_DISK_NOT_MEMBER;
    return true;
}

}  // namespace

extern "C" int VEXORaidSystemGet(RAID_SYSTEM_INFO *pSystem) {
    if (!pSystem) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Cleared first because the cleanup below passes on both pointers, even when /dev/md1 was
    // never tried.
    pSystem->pRoot = nullptr;
    pSystem->pSwap = nullptr;
    if (VEXORaidInfoGet(kRootArray, &pSystem->pRoot) != 1) {
        VLIBC_LOG(LOG_DEBUG, "Failed to get information of /dev/md0, errno=0x%X.", VLIBCErrGet());
    } else if (VEXORaidInfoGet(kSwapArray, &pSystem->pSwap) != 1) {
        VLIBC_LOG(LOG_DEBUG, "Failed to get information of /dev/md1, errno=0x%X.", VLIBCErrGet());
    } else {
        return 0;
    }
    // Also reached with /dev/md0 loaded and /dev/md1 not: the loaded half is released here, so the
    // caller has nothing to free.
    VLIBC_ERR(VLIBC_E_SYSTEM2);
    VEXORaidSystemFree(pSystem);
    return -1;
}

extern "C" void VEXORaidSystemFree(RAID_SYSTEM_INFO *pSystem) {
    if (!pSystem) {
        return;
    }
    VEXORaidInfoFree(pSystem->pRoot);
    VEXORaidInfoFree(pSystem->pSwap);
    // A repeated free then passes on null pointers, and the status calls reject the emptied pair.
    pSystem->pRoot = nullptr;
    pSystem->pSwap = nullptr;
}

// Returns 1 when the disk is in either array, 0 when in neither, -1 on failure. Either output may
// be null; they are written only after both lookups succeed.
extern "C" int VEXORaidSystemDiskStatusDetailGet(const RAID_SYSTEM_INFO *pSystem, const char *szDiskPath,
                                                 int *pRootStatus, int *pSwapStatus) {
    if (!pSystem || !pSystem->pRoot || !pSystem->pSwap || !szDiskPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char disk[128];
    if (VEXODiskPartitionNumRemove(szDiskPath, disk, sizeof disk) != 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int root = RAID_DISK_NOT_MEMBER, swap = RAID_DISK_NOT_MEMBER;
    if (!MemberStatus(pSystem->pRoot, disk, &root)) {
        VLIBC_LOG(LOG_ERR, "Fail to check root RAID");
        return -1;
    }
    if (!MemberStatus(pSystem->pSwap, disk, &swap)) {
        VLIBC_LOG(LOG_ERR, "Fail to check swap RAID");
        return -1;
    }
    if (pRootStatus) {
        *pRootStatus = root;
    }
    if (pSwapStatus) {
        *pSwapStatus = swap;
    }
    return root != RAID_DISK_NOT_MEMBER || swap != RAID_DISK_NOT_MEMBER ? 1 : 0;
}

extern "C" int VEXORaidSystemDiskStatusGet(const RAID_SYSTEM_INFO *pSystem, const char *szDiskPath, int *pState) {
    if (!pSystem || !pSystem->pRoot || !pSystem->pSwap || !szDiskPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int root = RAID_DISK_NOT_MEMBER, swap = RAID_DISK_NOT_MEMBER;
    int rc = VEXORaidSystemDiskStatusDetailGet(pSystem, szDiskPath, &root, &swap);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Fail to get system disk detail status");
        return -1;
    }
    if (rc == 0) {
        if (pState) {
            *pState = RAID_SYSTEM_DISK_NONE;
        }
        return 0;
    }
    const int assigned = VEXODiskIsAssignedToSwap(szDiskPath);
    if (!pState) {
        return 1;
    }
    // A good root status is needed in every case. With 1 or 2 the swap status must be good as
    // well; with 0 the disk must be absent from swap, so good in root plus any swap membership
    // gives RAID_SYSTEM_DISK_ABNORMAL.
    bool good = vexoraid::RaidDiskStatusIsGood(root);
    if (assigned == 1 || assigned == 2) {
        good = good && vexoraid::RaidDiskStatusIsGood(swap);
    } else if (assigned == 0) {
        good = good && swap == RAID_DISK_NOT_MEMBER;
    } else {
        good = false;  // the swap list cannot be read
    }
    *pState = good ? RAID_SYSTEM_DISK_NORMAL : RAID_SYSTEM_DISK_ABNORMAL;
    return 1;
}
