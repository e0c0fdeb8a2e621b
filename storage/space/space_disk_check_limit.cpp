// Whether the offered disks are within the disk limit of a task.
#include "vexo/disk.h"
#include "vexo/space_delete.h"
#include "vlibc/impl/unit.h"

// Counts the disks of a list that can be read and are large enough, then holds that count against
// a lower and an upper bound. An unreadable or small disk is no error in itself; it just does not
// count.
VLIBC_UNIT("space_disk_check_limit");

extern "C" int VEXOSpaceDiskCheckLimit(const VLIBC_SZLIST *pDisks, const SPACE_DISK_LIMIT *pLimit) {
    if (!pLimit) {
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    int count = 0;  // the disks that can be read and are large enough
    for (int i = 0; pDisks && i < pDisks->nItem; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        uint64_t sectors = 0;
        if (VEXODiskSizeGet(disk, &sectors) != 1) {
            VLIBC_LOG(LOG_ERR, "Failed to get disk information '%s'", disk);
            continue;
        }
        // The disk size comes in 512-byte sectors and the bound in bytes: a bound of 1000000
        // refuses 1953 sectors (999936) and takes 1954 (1000448).
        if (pLimit->ullMinSize == 0 || sectors * 512 >= pLimit->ullMinSize) {
            ++count;
        }
    }
    // A negative bound switches its check off. A null list counts as 0 disks and so fails when
    // minDisks is above 0.
    if (pLimit->minDisks >= 0 && count < pLimit->minDisks) {
        VLIBC_LOG(LOG_ERR, "Disks is not enough for building : diskCount=%d, minimal: %d", count, pLimit->minDisks);
        return -1;
    }
    if (pLimit->maxDisks >= 0 && count > pLimit->maxDisks) {
        VLIBC_LOG(LOG_ERR, "Disks count is too much for building : diskCount=%d, maximal: %d", count, pLimit->maxDisks);
        return -1;
    }
    return 0;
}
