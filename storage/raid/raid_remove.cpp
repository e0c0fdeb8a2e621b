// Removing an md array: stop it, then wipe its members' superblocks.
#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("raid_remove");

extern "C" int VEXORaidRemove(const RAID_INFO *pInfo) try {
    if (!pInfo) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    char uuid[64] = "";
    const int haveUuid = VEXORaidUuidGet(pInfo->szDevPath, uuid, sizeof uuid);
    if (VEXORaidStop(pInfo->szDevPath) != 0) {
        return -1;
    }
    if (haveUuid == 1) {
        VLIBC_LOG(LOG_ERR, "[Info] clean RAID superblock of %s", pInfo->szDevPath);
        VEXORaidCleanSuperblockByUuid(pInfo, uuid);  // best effort
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
