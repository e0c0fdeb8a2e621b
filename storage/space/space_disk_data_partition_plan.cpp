// Planning the data partitions of the disks of a space.
#include <inttypes.h>

#include <memory>

#include "vexo/partition.h"
#include "space_partition_internal.h"
#include "vexo/space_partition.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Decides which data partitions the disks of a space shall get, without writing to a disk itself.
// The device type gives the layout, and the layout picks one of three planners: primary or whole
// disks, logical partitions for a new space, or logical partitions for a space that grows. Each
// planner leaves its list in an owning pointer, so that every failing path frees it. The caller
// receives list and layout together, and only when all steps have succeeded.
VLIBC_UNIT("space_disk_data_partition_plan");

namespace {

using PlanPtr = std::unique_ptr<SPACE_PARTITION, decltype(&VEXOSpacePartitionListFree)>;
using SizesPtr = vlibc::UniqueMalloc<SPACE_DISK_SIZE>;

// Layouts 1 and 3: partition 3 or whole disks; one element per disk for the levels without
// redundancy, else one element on all disks.
int PlanPrimaryOrWhole(const SPACE_DISK_INIT &req, SPACE_DATA_LAYOUT layout, int version, PlanPtr &plan) {
    // The level decides below between one element per disk and one for all, so there is no default
    // for a missing one.
    if (!req.pRaidLevel) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    SizesPtr sizes;
    const int count = VEXOSpaceDiskSizeEnum(req.pDisks, &version, sizes.addr());
    if (count <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum disk size");
        return -1;
    }
    int num;
    switch (layout) {
    case SPACE_DATA_LAYOUT_PRIMARY: num = 3; break;
    case SPACE_DATA_LAYOUT_WHOLE_DISK: num = SPACE_PARTITION_WHOLE_DISK; break;
    default: VLIBC_LOG(LOG_ERR, "unsupported partition type: %d", layout); return -1;
    }
    const SPACE_DISK_SIZE *d = sizes.get();
    const uint32_t level = uint32_t(*req.pRaidLevel);
    SPACE_PARTITION *last = nullptr;
    // Links a new element at the tail and returns it. From then on the plan owns it through the
    // list, so a caller that fails afterwards can simply return.
    auto append = [&](uint64_t size) -> SPACE_PARTITION * {
        SPACE_PARTITION *p = VEXOSpacePartitionAlloc();
        if (!p) {
            return nullptr;
        }
        p->num = num;
        p->ullSize = size;
        if (last) {
            last->pNext = p;
        } else {
            // The first element becomes the head held by the plan; later ones hang off it and are
            // freed with it.
            plan.reset(p);
        }
        return last = p;
    };
    // Without redundancy no disk has to match another, so each keeps its own size: free rooms of
    // 100 and 250 give two elements of 100 and 250, where another level gets one element of 100 on
    // both disks.
    if (level == RAID_LEVEL_0 || level == RAID_LEVEL_LINEAR) {
        for (int i = 0; i < count; ++i) {
            SPACE_PARTITION *p = append(d[i].ullUnalloc);
            if (!p || VLIBCSzListPush(&p->pDisks, d[i].szName) < 0) {
                return -1;
            }
        }
    } else {
        // Layout 1: the smallest room for data; layout 3: the smallest whole disk.
        uint64_t size = 0;
        for (int i = 0; i < count; ++i) {
            const uint64_t s = layout == SPACE_DATA_LAYOUT_PRIMARY ? d[i].ullUnalloc : d[i].ullSize;
            // A size of 0 is passed over, or it would always win as the smallest: 0, 300 and 200
            // give 200.
            if (s != 0 && (size == 0 || s < size)) {
                size = s;
            }
        }
        // Reached when every disk reported 0.
        if (size == 0) {
            VLIBC_LOG(LOG_ERR, "failed to get smallest size of disks");
            return -1;
        }
        SPACE_PARTITION *p = append(size);
        if (!p) {
            return -1;
        }
        for (int i = 0; i < count; ++i) {
            if (VLIBCSzListPush(&p->pDisks, d[i].szName) < 0) {
                return -1;
            }
        }
    }
    if (!plan) {
        VLIBC_LOG(LOG_ERR, "null partlist");
    }
    return 0;
}

// Layout 2 for a new space: the free room of all disks sliced from partition 5 on.
int PlanNewLogical(const SPACE_DISK_INIT &req, int version, PlanPtr &plan) {
    if (req.pDisks->nItem <= 0) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    SizesPtr sizes;
    const int count = VEXOSpaceDiskSizeEnum(req.pDisks, &version, sizes.addr());
    if (count <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum disk size: %d", count);
        return -1;
    }
    SPACE_PARTITION *result = nullptr;
    // The fields are filled by position, so this line depends on their order in the struct. The
    // plan comes back through the last one.
    const SPACE_FREE_PLAN_REQUEST free = {5, req.redundancy, 0, count, nullptr, sizes.get(), &result};
    const int rc = SpaceDataPartitionPlanFree(&free);
    // The list is taken over before the result is looked at, so that one handed out by a failing
    // call is freed as well.
    plan.reset(result);
    if (rc != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to decide logical partition from free space, disk count=%d", count);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOSpaceDiskDataPartitionPlan(const SPACE_DISK_INIT *pInit, SPACE_PARTITION **ppPlan,
                                              SPACE_DATA_LAYOUT *pLayout) try {
    if (!pInit || !pInit->pDisks || pInit->pDisks->nItem <= 0 || !ppPlan || !pLayout) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    SPACE_DATA_LAYOUT layout = 0;
    // The layout has to be known first, since it selects the planner below.
    if (VEXOSpaceDiskDataPartitionTypeGet(pInit->devType, pInit->pRaid, &layout) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get disk data partition type");
        return -1;
    }
    int version = 0;
    // The partition version is taken either from the offered disks or from the general setting,
    // and every planner below works with that one value.
    const int vrc = pInit->layoutFromDisks ? VEXOPartitionLayoutGetByDisk(pInit->pDisks, &version)
                                           : VEXOPartitionVersionGet(&version);
    if (vrc != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get layout partition, errno=0x%X", VLIBCErrGet());
        return -1;
    }
    PlanPtr plan(nullptr, VEXOSpacePartitionListFree);
    int rc;
    // A given space matters for the logical layout alone; the other layouts are planned the same
    // way with or without one.
    if (layout != SPACE_DATA_LAYOUT_LOGICAL) {
        rc = PlanPrimaryOrWhole(*pInit, layout, version, plan);
    } else if (pInit->pSpace) {
        // A raw pointer collects the result because the call fills a plain address; the owning
        // pointer takes it at once, whatever the result code.
        SPACE_PARTITION *grown = nullptr;
        rc = SpaceDataPartitionPlanGrow(*pInit, version, &grown);
        plan.reset(grown);
    } else {
        rc = PlanNewLogical(*pInit, version, plan);
    }
    // Both outputs are still untouched here. Past this point the list is the caller's, to be freed
    // with VEXOSpacePartitionListFree.
    if (rc != 0) {
        VLIBC_LOG(LOG_ERR, "failed to decide partition layout: %d", layout);
        return -1;
    }
    *ppPlan = plan.release();
    *pLayout = layout;
    return 0;
}
// An exception must not leave through a C interface, so it ends as -1. The plan is a local of the
// try block and is already freed by then.
VLIBC_CATCH_ALL(-1)
