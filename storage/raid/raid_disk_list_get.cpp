// The members of an array from sysfs.
#include <glob.h>
#include <stdio.h>
#include <syslog.h>

#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Builds the member list of one array from the dev-* entries that the md driver keeps in sysfs.
// The number in the /dev/md path picks the directory, each entry becomes a node through
// VEXORaidDiskCreate, and the finished list goes to the caller.
VLIBC_UNIT("raid_disk_list_get");

extern "C" int VEXORaidDiskListGet(const char *szMdPath, RAID_DISK_LIST **ppList) {
    if (!szMdPath || !ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int md = -1;
    if (!vexoraid::MdNumberOf(szMdPath, &md)) {
        VLIBC_LOG(LOG_DEBUG, "invalide path %s, errno=%m", szMdPath);
        VLIBC_ERR(VEXO_RAID_E_PATH);
        return -1;
    }
    char pattern[64];
    snprintf(pattern, sizeof pattern, "/sys/block/md%d/md/dev-*", md);
    glob_t dirs = {};
    vlibc::ScopeExit freeDirs([&] { globfree(&dirs); });
    int rc = glob(pattern, 0, nullptr, &dirs);  // path-ok: the kernel's /sys
    // An array without member entries counts as success, but *ppList is not written, so the caller
    // must set it to null beforehand.
    if (rc == GLOB_NOMATCH) {
        return 0;
    }
    if (rc != 0) {
        VLIBC_LOG(LOG_DEBUG, "failed to glob '%s', errno=%m", pattern);
        VLIBC_ERR(VLIBC_E_SYSTEM);
        return -1;
    }
    RAID_DISK_LIST *list = nullptr;
    for (size_t i = 0; i < dirs.gl_pathc; ++i) {
        RAID_DISK_LIST *node = nullptr;
        // A member that cannot be read is left out and the call still returns 0, so the list may
        // be shorter than the array.
        if (VEXORaidDiskCreate(dirs.gl_pathv[i], &node) != 0) {
            VLIBC_LOG(LOG_DEBUG, "Failed to create disk info from %s ,errno=0X%X", dirs.gl_pathv[i], VLIBCErrGet());
            continue;
        }
        VEXORaidDiskListPush(&list, node);
    }
    *ppList = list;
    return 0;
}
