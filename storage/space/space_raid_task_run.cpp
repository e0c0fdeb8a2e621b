// Space tasks on a space's md arrays.
#include "vexo/space_block.h"
#include "vexo/space_task.h"
#include "vlibc_internal.h"

VLIBC_UNIT("space_raid_task_run");

extern "C" int VEXOSpaceRaidBlockGet(const RAID_INFO *pRaid, VEXO_BLOCK *pBlock) {
    if (!pRaid || !pBlock) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    for (const RAID_DISK_LIST *m = pRaid->pDisks; m; m = m->pNext) {
        const int rc = VEXOSpaceDiskBlockGet(m->szDevPath, pBlock);
        if (rc == 1) {
            return 1;
        }
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get VEXO-block of '%s'", m->szDevPath);
        }
    }
    return 0;
}
