// The disks of a space.
#include "vexo/disk.h"
#include "vexo/raid.h"
#include "vexo/space.h"
#include "vexo/space_partition.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/unit.h"

// Collects the disks under a space into a list the caller has allocated, each disk once however
// many of its partitions are in use. A space on a single device is resolved from its own path,
// others from the members of their arrays.
VLIBC_UNIT("space_disk_enum");

namespace {

// The disk of a device path, once.
bool AddDisk(VLIBC_SZLIST **ppList, const char *path) {
    char disk[128];
    if (VEXODiskPartitionNumRemove(path, disk, sizeof disk) != 0) {
        return false;
    }
    // Partitions 5 and 6 of one disk reduce to the same name, so the second finds it listed and
    // adds nothing.
    return VLIBCSzListFind(*ppList, disk) >= 0 || VLIBCSzListPush(ppList, disk) >= 0;
}

}  // namespace

extern "C" int VEXOSpaceDiskEnum(const SPACE_INFO *pSpace, VLIBC_SZLIST **ppList) {
    if (!pSpace || !ppList || !*ppList) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    VLIBCSzListSort(*ppList, VLIBC_SZLIST_SORT_BYTE);
    if (pSpace->deviceType == SPACE_DEVICE_SINGLE) {
        if (!AddDisk(ppList, pSpace->szSpacePath)) {
            return -1;
        }
    } else {
        for (const RAID_LIST *r = pSpace->pRaidList; r; r = r->pNext) {
            for (const RAID_DISK_LIST *m = r->pInfo ? r->pInfo->pDisks : nullptr; m; m = m->pNext) {
                if (!AddDisk(ppList, m->szDevPath)) {
                    return -1;
                }
            }
        }
    }
    // Entries that were in the list before the call are counted too.
    return (*ppList)->nItem;
}
