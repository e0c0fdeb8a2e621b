// The UUID of an array.
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "vexo/raid.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Takes the UUID from the superblock of the first disk in the array's list. Returns 1 with the
// text, 0 when the array lookup gives 0, and -1 on failure; szBuf is written only for 1.
VLIBC_UNIT("raid_uuid_get");

extern "C" int VEXORaidUuidGet(const char *szMdPath, char *szBuf, int cbBuf) {
    if (!szMdPath || !szBuf || cbBuf < 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    RAID_INFO *info = nullptr;
    int rc = VEXORaidInfoGet(szMdPath, &info);
    // Set up before the result is checked, so each return below releases info.
    vlibc::ScopeExit freeInfo([&] { VEXORaidInfoFree(info); });
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get RAID info [%s], ret = %d", szMdPath, rc);
        return -1;
    }
    if (rc == 0) {
        return 0;
    }
    if (!info->pDisks) {
        VLIBC_ERR(VEXO_RAID_E_NODISK);
        return -1;
    }
    RAID_SUPERBLOCK sb;
    memset(&sb, 0, sizeof sb);
    rc = VEXORaidSuperblockGet(info->pDisks->szDevPath, &sb);
    if (rc <= 0) {
        VLIBC_LOG(LOG_ERR, "Disk [%s] in RAID [%s] has no RAID superblock, ret=%d", info->pDisks->szDevPath, szMdPath,
                  rc);
        return -1;
    }
    // Cut to fit: a cbBuf of 9 keeps 8 characters and the terminator.
    snprintf(szBuf, size_t(cbBuf), "%s", sb.szUuid);
    return 1;
}
