// Slicing the free room of disks into logical partitions that pair up across the disks.
#include <inttypes.h>

#include <memory>
#include <vector>

#include "vexo/space_partition.h"
#include "vlibc/err.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_data_partition_plan_free");

namespace {

constexpr uint64_t kCylinder = 16065;  // 255 heads of 63 sectors
// A room this small (just under 1 GiB) takes no part in a pass over several disks.
constexpr uint64_t kSmallRoom = 0x1FFFFF;

// The size of a logical partition in a room: whole cylinders, then a multiple of 32, less the
// gap the creation leaves in front of it; 0 when nothing is left.
uint64_t SliceSize(uint64_t room, uint64_t reserve) {
    uint64_t cut = room - room % kCylinder;
    cut &= ~uint64_t(31);
    return cut > reserve ? cut - reserve : 0;
}

using PlanPtr = std::unique_ptr<SPACE_PARTITION, decltype(&VEXOSpacePartitionListFree)>;

// A new element of the number and size on the disks; null after an allocation failure (logged).
SPACE_PARTITION *NewElement(int num, uint64_t size) {
    SPACE_PARTITION *p = VEXOSpacePartitionAlloc();
    if (!p) {
        VLIBC_LOG(LOG_ERR, "failed to allocate for partition list, errno=%X", VLIBCErrGet());
        return nullptr;
    }
    p->num = num;
    p->ullSize = size;
    return p;
}

bool Join(SPACE_PARTITION *p, const char *disk) {
    if (VLIBCSzListPush(&p->pDisks, disk) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to allocate for partition list, errno=%X", VLIBCErrGet());
        return false;
    }
    return true;
}

}  // namespace

extern "C" int SpaceDataPartitionPlanFree(const SPACE_FREE_PLAN_REQUEST *pReq) try {
    if (!pReq || pReq->firstNum <= 0 || pReq->cSpaceDisk < 0 || pReq->cNewDisk < 0 || !pReq->ppResult ||
        (pReq->cSpaceDisk > 0 && !pReq->pSpaceDisks) || (pReq->cNewDisk > 0 && !pReq->pNewDisks)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::vector<SPACE_DISK_SIZE> disks;
    try {
        for (int i = 0; i < pReq->cSpaceDisk; ++i) {
            if (pReq->pSpaceDisks[i].ullUnalloc != 0) {
                disks.push_back(pReq->pSpaceDisks[i]);
            }
        }
        for (int i = 0; i < pReq->cNewDisk; ++i) {
            if (pReq->pNewDisks[i].ullUnalloc != 0) {
                disks.push_back(pReq->pNewDisks[i]);
            }
        }
    } catch (const std::bad_alloc &) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc, errno=%m");
        return -1;
    }
    const int total = int(disks.size());
    VLIBC_LOG(LOG_DEBUG, "space disk=%d, new disk=%d, cTotalDisk=%d", pReq->cSpaceDisk, pReq->cNewDisk, total);
    if (total == 0) {
        return 0;
    }
    SPACE_RESERVED_REQUEST gap = {SPACE_RESERVED_LOGICAL_GAP, 0, nullptr};
    const uint64_t reserve = VEXOSpaceDiskReservedSizeGet(&gap);
    int num = pReq->firstNum;
    PlanPtr plan(nullptr, VEXOSpacePartitionListFree);

    if (total == 1) {
        // One disk has no partner to pair with: its whole room is one partition, when a
        // partition fits in it at all.
        const uint64_t slice = SliceSize(disks[0].ullUnalloc, reserve);
        if (slice > 0) {
            SPACE_PARTITION *p = NewElement(num, slice);
            if (!p) {
                return -1;
            }
            plan.reset(p);
            if (!Join(p, disks[0].szName)) {
                return -1;
            }
        }
    } else {
        int minDisks;
        switch (pReq->redundancy) {
        case 1: minDisks = 2; break;
        case 2: minDisks = 4; break;
        default:
            VLIBC_LOG(LOG_ERR, "redundant disk count (%d) should be 1 or 2", pReq->redundancy);
            VLIBC_LOG(LOG_ERR, "No redundant disk specified");
            return -1;
        }
        SPACE_PARTITION *last = nullptr;
        int inPlay = total;
        for (;;) {
            for (SPACE_DISK_SIZE &d : disks) {
                if (d.ullUnalloc != 0 && d.ullUnalloc <= kSmallRoom) {
                    d.ullUnalloc = 0;
                    --inPlay;
                }
            }
            if (inPlay < minDisks) {
                break;
            }
            uint64_t smallest = 0;
            for (const SPACE_DISK_SIZE &d : disks) {
                if (d.ullUnalloc != 0 && (smallest == 0 || d.ullUnalloc < smallest)) {
                    smallest = d.ullUnalloc;
                }
            }
            if (smallest == 0) {
                break;
            }
            const uint64_t slice = SliceSize(smallest, reserve);
            if (slice == 0) {
                VLIBC_LOG(LOG_ERR, "failed to caculate reserved size %llu", (unsigned long long)smallest);
                return -1;
            }
            SPACE_PARTITION *p = NewElement(num, slice);
            if (!p) {
                return -1;
            }
            if (last) {
                last->pNext = p;
            } else {
                plan.reset(p);
            }
            last = p;
            for (SPACE_DISK_SIZE &d : disks) {
                if (d.ullUnalloc == 0) {
                    continue;
                }
                // Every disk in play takes the smallest room, not the slice: what the slice leaves
                // of it is the gap in front of the next partition.
                d.ullUnalloc = d.ullUnalloc > smallest ? d.ullUnalloc - smallest : 0;
                if (!Join(p, d.szName)) {
                    return -1;
                }
                if (d.ullUnalloc == 0) {
                    --inPlay;
                }
                VLIBC_LOG(LOG_DEBUG, "Free disk: %s (unalloc: %llu, smallest: %llu, cUnallocDisk: %d)", d.szName,
                          (unsigned long long)d.ullUnalloc, (unsigned long long)smallest, inPlay);
            }
            VLIBC_LOG(LOG_DEBUG, "[first] partNo: %d, sectors: %llu", p->num, (unsigned long long)p->ullSize);
            ++num;
        }
    }
    if (plan) {
        VEXOSpacePartitionPush(pReq->ppResult, plan.release());
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
