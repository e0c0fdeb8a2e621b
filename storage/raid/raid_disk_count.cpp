// Counting the members of an array by status.
#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("raid_disk_count");

extern "C" int VEXORaidDiskCount(const RAID_DISK_LIST *pList, int statusMask) {
    if (!pList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    int n = 0;
    for (; pList; pList = pList->pNext) {
        n += (pList->status & statusMask) != 0;
    }
    return n;
}
