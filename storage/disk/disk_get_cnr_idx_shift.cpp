// Where a disk sits: container index and slot.
#include <string>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vexo/hw.h"
#include "vlibc_internal.h"

VLIBC_UNIT("disk_get_cnr_idx_shift");

namespace {

// The expansion unit that holds a disk: walks the expansion-unit hosts
// (VEXOEboxHostInfoEnum) in list order, skips the units that are not powered
// on (EboxHostIsPowerOn), and in the first one whose device list holds
// devPath gives the host's sequence index and the list position plus 1.
// 1 found, 0 no unit lists the disk, -1 the host list cannot be built; it is
// freed on every way out.  Expansion-unit host lists are not built yet.
int EunitLocate(const std::string &devPath, int *pCnrIdx, int *pSlot) {
    (void)devPath;
    (void)pCnrIdx;
    (void)pSlot;
    return -1;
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
