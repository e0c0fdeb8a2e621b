// The data partitions a space's arrays sit on.
#include "vexo/disk.h"
#include "vexo/partition.h"
#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_partition.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Finds, for each array of a space, the partition its members sit on and returns a table of
// number, start, end and size. The first member stands for the whole array; the others are not
// looked at. The table is ordered by partition number, not by the order of the arrays, and belongs
// to the caller on success.
VLIBC_UNIT("space_disk_data_partition_layout_get");

extern "C" int VEXOSpaceDiskDataPartitionLayoutGet(const SPACE_INFO *pSpace, SPACE_DATA_PARTITION **ppParts) {
    if (!pSpace || !ppParts) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int count = 0;
    for (const RAID_LIST *r = pSpace->pRaidList; r; r = r->pNext) {
        // Entries without array information are left out here and in the loop below; both must
        // skip alike, since this count sizes the table and bounds the slots.
        count += r->pInfo != nullptr;
    }
    if (count == 0) {
        VLIBC_LOG(LOG_ERR, "Space '%s' has no RAID", pSpace->szSpacePath);
        return -1;
    }
    vlibc::UniqueMalloc<SPACE_DATA_PARTITION> parts(
        static_cast<SPACE_DATA_PARTITION *>(calloc(size_t(count), sizeof(SPACE_DATA_PARTITION))));
    if (!parts.get()) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc, errno=%m");
        return -1;
    }
    for (const RAID_LIST *r = pSpace->pRaidList; r; r = r->pNext) {
        if (!r->pInfo) {
            continue;
        }
        const RAID_DISK_LIST *first = r->pInfo->pDisks;
        DISK_PATH_INFO info = {};
        if (!first || VEXODiskPathParse(first->szDevPath, &info) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get disk path '%s'", first ? first->szDevPath : r->pInfo->szDevPath);
            return -1;
        }
        const int num = info.partition;
        // Partition 3 takes slot 0, and 5, 6 and 7 take slots 0, 1 and 2. Partition 4 gives -1 and
        // is refused.
        const int slot = num == 3 ? 0 : num >= 5 ? num - 5 : -1;
        // The upper check keeps the write inside the table: with two arrays, partition 7 would
        // need slot 2 and is refused.
        if (slot < 0 || slot >= count) {
            VLIBC_LOG(LOG_ERR, "Bad partition number: %d", num);
            return -1;
        }
        char disk[128];
        uint64_t start = 0;
        int type = 0;
        // The lookup wants the bare disk and the number apart, so the number is cut off the path
        // first; if that fails, -1 joins the error path below.
        const int64_t size = VEXODiskPartitionNumRemove(first->szDevPath, disk, sizeof disk) == 0
                                 ? RCPartitionConfigs(num, disk, &start, &type)
                                 : -1;
        if (size <= 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get partition '%s' size", first->szDevPath);
            return -1;
        }
        SPACE_DATA_PARTITION &p = parts.get()[slot];
        p.num = num;
        p.ullStart = start;
        p.ullSize = uint64_t(size);
        // The end is the last sector inside the partition: start 2048 and size 1000 give 3047.
        p.ullEnd = start + uint64_t(size) - 1;
    }
    *ppParts = parts.release();
    return count;
}
