// Whether offered disks are large enough for a task on a space.
#include "space_internal.h"
#include "vexo/disk.h"
#include "vexo/partition.h"
#include "vexo/space_expand.h"
#include "vexo/space_partition.h"
#include "vlibc/impl/unit.h"

// Checks offered disks against the smallest size a space can use. The result reads against the
// name: 0 means all disks are large enough, 1 that one is too small, -1 an error. When a space of
// type FXR is expanded, a disk exactly as large as one of its own is accepted without regard to
// the minimum.
VLIBC_UNIT("space_disk_is_size_enough");

namespace {

// The size of a disk in sectors; false (logged) when it cannot be read.
bool DiskSize(const char *szDisk, uint64_t *pSectors) {
    if (VEXODiskSizeGet(szDisk, pSectors) != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to get disk size: [%s]", szDisk);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VEXOSpaceDiskIsSizeEnoughForAction(SPACE_TASK task, SPACE_INFO *pSpace, const VLIBC_SZLIST *pDisks) try {
    if (!pSpace || !pDisks) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    int version = 0;
    if (VEXOPartitionVersionGet(&version) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get partition layout");
        return -1;
    }
    const SPACE_MIN_SIZE_REQUEST req = {pSpace, nullptr, &version};
    uint64_t minimal = 0;
    if (VEXOSpaceMinimalDiskSizeGet(&req, &minimal) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get minial disk size of space: [%s]", pSpace->szSpacePath);
        return -1;
    }
    vexospace::ListPtr spaceDisks(nullptr, VLIBCSzListFree);
    // For other types and tasks the list stays null, which switches the comparison with the
    // space's own disks off.
    if (pSpace->deviceType == SPACE_DEVICE_FXR && task == SPACE_TASK_EXPAND) {
        spaceDisks = vexospace::NewList(512);
        if (!spaceDisks) {
            VLIBC_LOG(LOG_ERR, "Failed to alloc list");
            return -1;
        }
        // The enumeration takes the list by address, so ownership is given up for the call and
        // taken back from the same variable, before the count is checked, so that a failure frees
        // the list too.
        VLIBC_SZLIST *raw = spaceDisks.release();
        const int count = VEXOSpaceDiskEnum(pSpace, &raw);
        spaceDisks.reset(raw);
        if (count < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get space disks");
            return -1;
        }
    }
    for (int i = 0; i < pDisks->nItem; ++i) {
        uint64_t size = 0;
        if (!DiskSize(VLIBCSzListGet(pDisks, i), &size)) {
            return -1;
        }
        // A disk as large as one the space has already is taken whatever the bound says.
        bool twin = false;
        for (int j = 0; spaceDisks && !twin && j < spaceDisks->nItem; ++j) {
            uint64_t own = 0;
            if (!DiskSize(VLIBCSzListGet(spaceDisks.get(), j), &own)) {
                return -1;
            }
            // Sizes are compared in sectors and must be equal; one sector less and the minimum
            // applies again.
            twin = own == size;
        }
        // The minimum is in bytes: for 1000000000 a disk of 1953125 sectors just passes, and one
        // of 1953124 gives 1.
        if (!twin && size * 512 < minimal) {
            return 1;
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
