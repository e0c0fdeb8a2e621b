// Whether an internal disk belongs to the swap array.
#include <stdio.h>
#include <string.h>

#include <utility>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Takes the disk's index from its parsed path and looks it up in the space-separated list stored
// under kSwapKey. The /tmp copy of the setting is asked first. The answer is 1 for a listed disk,
// 0 for one that is not listed or not internal, 2 when no list was found, and -1 on failure.
VLIBC_UNIT("disk_is_assigned_to_swap");

namespace {

// Until the first test of the process the settings file stands in for a
// missing /tmp copy.
bool g_firstTest = true;

}  // namespace

extern "C" int VEXODiskIsAssignedToSwap(const char *szDiskPath) {
    if (!szDiskPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    DISK_PATH_INFO info;
    if (VEXODiskPathParse(szDiskPath, &info) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to parse disk %s topology", szDiskPath);
        return -1;
    }
    if (info.diskType != DISK_TYPE_INTERNAL) {
        return 0;
    }
    char value[256] = {};
    bool have = VLIBCINFOGetKeyValFromTmp(vexodisk::kSwapKey, value, sizeof value) == 0;
    // The exchange stands first so that the flag drops even when the /tmp copy was found. Later
    // tests in this process never read the settings file, and a copy missing by then gives 2.
    if (std::exchange(g_firstTest, false) && !have) {
        const int got = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, vexodisk::kSwapKey, value, sizeof value, 0);
        if (got < 0) {
            VLIBC_LOG(LOG_ERR, "Error happened when trying to get key %s from %s", vexodisk::kSwapKey,
                      VLIBC_INFO_CONF);
            return -1;
        }
        if (got > 0) {
            have = true;
            VLIBCINFOCopyKeyValToTmp(vexodisk::kSwapKey);
        }
    }
    if (!have) {
        return 2;  // no swap list
    }
    value[strcspn(value, "\n")] = '\0';
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    vlibc::ScopeExit freeList([&] { VLIBCSzListFree(list); });
    if (!list) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    if (VLIBCStrSep(value, " ", &list) <= 0) {
        VLIBC_LOG(LOG_ERR, "Key token failed, %s", value);
        return -1;
    }
    char disk[16];
    // The index is compared as text: an internal sda has index 1 and is looked up as "1".
    snprintf(disk, sizeof disk, "%d", info.diskIndex);
    return VLIBCSzListFind(list, disk) >= 0 ? 1 : 0;
}
