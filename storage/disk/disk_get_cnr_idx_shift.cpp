// Where a disk sits: container index and slot.
#include <string>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vexo/ebox.h"
#include "vexo/hw.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_get_cnr_idx_shift");

namespace {

// The expansion unit that holds a disk: walks the units in list order, skips
// the ones that are not powered on, and in the first one whose device list
// holds devPath gives the unit's sequence index and the list position plus 1.
// 1 found, 0 no unit lists the disk, -1 the unit list cannot be built.
int EunitLocate(const std::string &devPath, int *pCnrIdx, int *pSlot) {
    EBOX_HOST_INFO *list = nullptr;
    vlibc::ScopeExit freeList([&list] { VEXOEboxHostInfoFree(list); });
    if (VEXOEboxHostInfoEnum(&list) <= 0) {
        return -1;
    }
    for (EBOX_HOST_INFO *unit = list; unit; unit = unit->pNext) {
        if (!EboxHostIsPowerOn(unit)) {
            continue;
        }
        const int index = unit->pDiskList ? VLIBCSzListFind(unit->pDiskList, devPath.c_str()) : -1;
        if (index >= 0) {
            *pCnrIdx = unit->unitSeq;
            *pSlot = index + 1;
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" int VEXODiskGetCnrIdxShift(const DISK_PATH_INFO *pInfo, const char *szPath, int *pCnrIdx, int *pSlot) try {
    if (!pInfo || !szPath || !pCnrIdx || !pSlot) {
        VLIBC_LOG(LOG_ERR, "bad paramters");
        return -1;
    }
    if (pInfo->diskType != DISK_TYPE_EUNIT) {
        *pCnrIdx = pInfo->unitIndex;
        *pSlot = pInfo->diskIndex;
        return 0;
    }
    char name[32];
    if (VEXODiskPartitionNumGet(szPath, name, sizeof name) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get device name");
        return -1;
    }
    const std::string dev = vexodisk::DevPath(name);
    int found = VEXOEunitSupportGet() ? EunitLocate(dev, pCnrIdx, pSlot) : -1;
    if (found < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum ebox");
        return -1;
    }
    if (found == 0) {
        VLIBC_LOG(LOG_ERR, "Cant't find the location of %s", dev.c_str());
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
