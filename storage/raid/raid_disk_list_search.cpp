// The member of an array that lives on a disk.
#include <string.h>
#include <syslog.h>

#include "vexo/disk.h"
#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("raid_disk_list_search");

extern "C" int VEXORaidDiskListSearch(RAID_DISK_LIST *pList, const char *szDiskPath, RAID_DISK_LIST **ppFound) {
    if (!szDiskPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Any partition of the disk finds the member on that disk.
    char disk[64];
    if (VEXODiskPartitionNumRemove(szDiskPath, disk, sizeof disk) != 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    for (RAID_DISK_LIST *member = pList; member; member = member->pNext) {
        char memberDisk[64];
        if (VEXODiskPartitionNumRemove(member->szDevPath, memberDisk, sizeof memberDisk) == 0 &&
            strcmp(memberDisk, disk) == 0) {
            if (ppFound) {
                *ppFound = member;
            }
            return 1;
        }
    }
    return 0;
}
