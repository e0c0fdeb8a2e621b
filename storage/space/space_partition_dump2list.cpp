// The device paths of a data-partition plan, and freeing a plan.
#include "vexo/disk.h"
#include "vexo/space_partition.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_partition_dump2list");

namespace {

// A device path pushed into a RAID member list holds at most this many characters.
constexpr size_t kPathMax = 15;

}  // namespace

// A path that cannot be formed, or would have to be cut, fails the call: a RAID built from the
// list expects one valid path per disk, never an empty, repeated or cut one.
extern "C" int VEXOSpacePartitionDump2List(const SPACE_PARTITION *pPlan, VLIBC_SZLIST **ppList) {
    if (!pPlan || !ppList || !*ppList) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    for (const SPACE_PARTITION *p = pPlan; p; p = p->pNext) {
        for (int i = 0; p->pDisks && i < p->pDisks->nItem; ++i) {
            const char *disk = VLIBCSzListGet(p->pDisks, i);
            char path[64];
            if (p->num == SPACE_PARTITION_WHOLE_DISK) {
                snprintf(path, sizeof path, "%.63s", disk);
            } else if (VEXODiskDevicePartitionPathGet(disk, p->num, path, sizeof path) != 0) {
                return -1;
            }
            if (strlen(path) > kPathMax) {
                VLIBC_LOG(LOG_ERR, "Device path of partition %d of %s is too long", p->num, disk);
                return -1;
            }
            if (VLIBCSzListPush(ppList, path) < 0) {
                return -1;
            }
        }
    }
    return 0;
}

extern "C" void VEXOSpacePartitionListFree(SPACE_PARTITION *pPlan) {
    while (pPlan) {
        SPACE_PARTITION *next = pPlan->pNext;
        VLIBCSzListFree(pPlan->pDisks);
        free(pPlan);
        pPlan = next;
    }
}
