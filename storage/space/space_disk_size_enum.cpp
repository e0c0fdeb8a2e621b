// The size table of disks: size, aligned size and the room for data of each.
#include <inttypes.h>

#include "vexo/disk.h"
#include "vexo/ha.h"
#include "vexo/space_partition.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_disk_size_enum");

extern "C" int VEXOSpaceDiskSizeEnum(const VLIBC_SZLIST *pDisks, const int *pVersion, SPACE_DISK_SIZE **ppSizes) {
    if (!pDisks || !ppSizes || *ppSizes) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    const int count = pDisks->nItem;
    vlibc::UniqueMalloc<SPACE_DISK_SIZE> sizes(
        static_cast<SPACE_DISK_SIZE *>(calloc(size_t(count > 0 ? count : 1), sizeof(SPACE_DISK_SIZE))));
    if (!sizes.get()) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc for disk size, errno=%m");
        return -1;
    }
    const bool ha = VEXOHAIsRunning() == 1;
    for (int i = 0; i < count; ++i) {
        const char *disk = VLIBCSzListGet(pDisks, i);
        SPACE_DISK_SIZE &d = sizes.get()[i];
        snprintf(d.szName, sizeof d.szName, "%s", disk);
        uint64_t size = 0;
        if (VEXODiskSizeGet(disk, &size) != 1) {
            VLIBC_LOG(LOG_ERR, "failed to get disk '%s' size", disk);
            return -1;
        }
        if (ha) {
            const uint64_t haSize = VEXOHADlPartitionSizeGet(disk, 0);
            if (haSize != 0 && haSize < size) {
                VLIBC_LOG(LOG_ERR, "Change the ullDiskSize from %llu => %llu.", (unsigned long long)size,
                          (unsigned long long)haSize);
                size = haSize;
            }
        }
        d.ullSize = size;
        SPACE_RESERVED_REQUEST align = {SPACE_RESERVED_ALIGN, size, pVersion};
        d.ullAligned = size - VEXOSpaceDiskReservedSizeGet(&align);
        // A disk smaller than the reserve has no room at all; subtracted, the sizes would wrap
        // around to a room far beyond the disk.
        SPACE_RESERVED_REQUEST data = {SPACE_RESERVED_LAYOUT | SPACE_RESERVED_ALIGN, size, pVersion};
        const uint64_t reserved = VEXOSpaceDiskReservedSizeGet(&data);
        d.ullUnalloc = size > reserved ? size - reserved : 0;
    }
    *ppSizes = sizes.release();
    return count;
}
