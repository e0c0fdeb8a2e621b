// Array records.
#include <stdlib.h>
#include <syslog.h>

#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

// Creates zeroed array records and frees them together with their member lists; a null record is
// ignored when freeing.
VLIBC_UNIT("raid_info_alloc");

extern "C" RAID_INFO *VEXORaidInfoAlloc(void) {
    auto *info = static_cast<RAID_INFO *>(calloc(1, sizeof(RAID_INFO)));
    if (!info) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc node name, errno=%m");
        VLIBC_ERR(VLIBC_E_NOMEM);
    }
    return info;
}

extern "C" void VEXORaidInfoFree(RAID_INFO *pInfo) {
    if (!pInfo) {
        return;
    }
    // The list goes first, because its head is stored in the record.
    VEXORaidDiskListFree(pInfo->pDisks);
    free(pInfo);
}
