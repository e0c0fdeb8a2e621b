// Planning the data partitions of the new disks of a growing space.
#include <inttypes.h>

#include <memory>

#include "space_partition_internal.h"
#include "vexo/space.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Plans in two stages and writes nothing to a disk. First the new disks are matched against the
// existing partition layout, one plan element per partition that at least one of them can hold.
// Then, for an FXR space, the room left behind the last partition on old and new disks together
// goes to SpaceDataPartitionPlanFree, whose elements are appended to the same chain.
VLIBC_UNIT("space_data_partition_plan_grow");

namespace {

using PlanPtr = std::unique_ptr<SPACE_PARTITION, decltype(&VEXOSpacePartitionListFree)>;
using SizesPtr = vlibc::UniqueMalloc<SPACE_DISK_SIZE>;
using ListPtr = std::unique_ptr<VLIBC_SZLIST, decltype(&VLIBCSzListFree)>;

// Whether a partition that ends at sector end fits on the disk, and the room behind it (0 when
// it does not fit).
bool Fits(const SPACE_DISK_SIZE &d, uint64_t end) { return d.ullAligned != 0 && d.ullAligned - 1 >= end; }
// Sectors count from 0, so a disk of 1000 has 999 as its last: a partition ending at 899 leaves
// 1000 - 899 - 1 = 100. One ending at 999 still fits but leaves 0, so a result of 0 does not tell
// whether it fits.
uint64_t RoomBehind(const SPACE_DISK_SIZE &d, uint64_t end) { return Fits(d, end) ? d.ullAligned - end - 1 : 0; }

}  // namespace

// Returns 0 with the plan handed to the caller, who then owns it, or -1 with *ppPlan untouched.
// The plan can be null on success, when no new disk holds a partition and no free room is sliced.
int SpaceDataPartitionPlanGrow(const SPACE_DISK_INIT &req, int version, SPACE_PARTITION **ppPlan) {
    const SPACE_INFO *space = req.pSpace;
    vlibc::UniqueMalloc<SPACE_DATA_PARTITION> parts;
    const int cParts = VEXOSpaceDiskDataPartitionLayoutGet(space, parts.addr());
    if (cParts <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get partition layout of '%s'", space->szSpacePath);
        return -1;
    }
    for (int i = 0; i < cParts; ++i) {
        VLIBC_LOG(LOG_DEBUG, "PartNo: %d, PartSize: %llu", parts.get()[i].num, (unsigned long long)parts.get()[i].ullSize);
    }
    SizesPtr fresh;
    const int cNew = VEXOSpaceDiskSizeEnum(req.pDisks, &version, fresh.addr());
    if (cNew <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum disk size");
        return -1;
    }
    for (int i = 0; i < cNew; ++i) {
        VLIBC_LOG(LOG_DEBUG, "disk path: %s, disk size: %llu", fresh.get()[i].szName,
                  (unsigned long long)fresh.get()[i].ullAligned);
    }

    // The new disks join every partition of the space that fits on them.
    PlanPtr plan(nullptr, VEXOSpacePartitionListFree);
    SPACE_PARTITION *last = nullptr;
    for (int k = 0; k < cParts; ++k) {
        const SPACE_DATA_PARTITION &part = parts.get()[k];
        PlanPtr elem(VEXOSpacePartitionAlloc(), VEXOSpacePartitionListFree);
        if (!elem) {
            return -1;
        }
        for (int i = 0; i < cNew; ++i) {
            SPACE_DISK_SIZE &d = fresh.get()[i];
            // Overwritten for each partition, so after the loop it holds the room behind the last
            // one, the same measure the space's own disks get below. A new disk too small for the
            // last partition ends with 0 and is left out of the slicing, even if it joined earlier
            // partitions.
            d.ullUnalloc = RoomBehind(d, part.ullEnd);
            if (Fits(d, part.ullEnd) && VLIBCSzListPush(&elem->pDisks, d.szName) < 0) {
                return -1;
            }
        }
        if (elem->pDisks->nItem == 0) {
            continue;
        }
        elem->num = part.num;
        elem->ullSize = part.ullSize;
        VLIBC_LOG(LOG_DEBUG, "part no: %d, PartSize: %llu", elem->num, (unsigned long long)elem->ullSize);
        for (int i = 0; i < elem->pDisks->nItem; ++i) {
            VLIBC_LOG(LOG_DEBUG, "disk: %s", VLIBCSzListGet(elem->pDisks, i));
        }
        // Ownership passes to the chain that plan heads; last is only a borrowed pointer to its
        // tail, which keeps the elements in layout order.
        SPACE_PARTITION *p = elem.release();
        if (last) {
            last->pNext = p;
        } else {
            plan.reset(p);
        }
        last = p;
    }

    // The space's own disks: the room behind its last partition.
    const SPACE_DATA_PARTITION &lastPart = parts.get()[cParts - 1];
    ListPtr own(VLIBCSzListAlloc(128), VLIBCSzListFree);
    if (!own) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc space disks, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    VLIBC_SZLIST *ownList = own.release();
    const int cOwn = VEXOSpaceDiskEnum(space, &ownList);
    own.reset(ownList);
    if (cOwn <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum disk of space '%s'", space->szSpacePath);
        return -1;
    }
    SizesPtr mine;
    // The sizes must match the enumerated disks one for one, because cOwn is the bound for reading
    // mine here and in the planner.
    if (VEXOSpaceDiskSizeEnum(own.get(), &version, mine.addr()) != cOwn) {
        VLIBC_LOG(LOG_ERR, "Failed to enum disk size");
        return -1;
    }
    for (int i = 0; i < cOwn; ++i) {
        SPACE_DISK_SIZE &d = mine.get()[i];
        d.ullUnalloc = RoomBehind(d, lastPart.ullEnd);
        VLIBC_LOG(LOG_DEBUG, "disk path: %s, unalloc sectors: %llu", d.szName, (unsigned long long)d.ullUnalloc);
    }

    // An FXR space slices the free room behind its last partition.
    if (space->deviceType == SPACE_DEVICE_FXR) {
        // Numbering continues after the existing partitions: if the last is number 7, the first
        // slice becomes 8.
        const int first = lastPart.num + 1;
        VLIBC_LOG(LOG_DEBUG, "startPartNo: %d", first);
        SPACE_PARTITION *sliced = nullptr;
        const SPACE_FREE_PLAN_REQUEST free = {first, space->fxrRedundancy, cOwn, cNew, mine.get(), fresh.get(), &sliced};
        if (SpaceDataPartitionPlanFree(&free) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to decide logical partition from unallocated space, disk count=%d", cOwn + cNew);
            return -1;
        }
        // sliced may be a chain of several elements, or null when no disk has room left; either
        // way it can be hung on as it is.
        if (last) {
            last->pNext = sliced;
        } else {
            plan.reset(sliced);
        }
    }
    *ppPlan = plan.release();
    return 0;
}
