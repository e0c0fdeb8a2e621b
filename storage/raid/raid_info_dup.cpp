// A deep copy of an array record.
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("raid_info_dup");

extern "C" RAID_INFO *VEXORaidInfoDup(const RAID_INFO *pInfo) {
    if (!pInfo) {
        return nullptr;
    }
    auto *copy = static_cast<RAID_INFO *>(malloc(sizeof(RAID_INFO)));
    if (!copy) {
        VLIBC_LOG(LOG_ERR, "failed to alloc, errno=%m");
        return nullptr;
    }
    memcpy(copy, pInfo, sizeof *copy);
    copy->pDisks = nullptr;
    // Each member goes to the head of the copy's list: the copy lists them in reverse.
    for (const RAID_DISK_LIST *disk = pInfo->pDisks; disk; disk = disk->pNext) {
        auto *node = static_cast<RAID_DISK_LIST *>(malloc(sizeof(RAID_DISK_LIST)));
        if (!node) {
            VLIBC_LOG(LOG_ERR, "failed to alloc, errno=%m");
            VEXORaidInfoFree(copy);
            return nullptr;
        }
        memcpy(node, disk, sizeof *node);
        node->pNext = copy->pDisks;
        copy->pDisks = node;
    }
    return copy;
}
