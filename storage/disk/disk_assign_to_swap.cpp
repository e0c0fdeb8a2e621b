// Adds an internal disk to the swap-array list of the settings, or removes it.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/str.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_assign_to_swap");

namespace {

constexpr int kValueMax = 256;

// Rewrites the list under the settings lock; *pEmpty tells whether it ended
// empty (the key is then removed).  0 or -1.
int UpdateSwapList(int diskIndex, int op, bool *pEmpty) {
    if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_EX, 5) != 0) {
        return -1;  // the lock's code stays
    }
    vlibc::ScopeExit unlock([] { VLIBCFileUnlock(VLIBC_LOCK_VEXOINFO); });

    char value[kValueMax] = {};
    const int got = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, vexodisk::kSwapKey, value, sizeof value, 0);
    if (got < 0) {
        VLIBC_LOG(LOG_ERR, "Error happened when trying to get key %s from %s", vexodisk::kSwapKey, VLIBC_INFO_CONF);
        return -1;
    }
    VLIBC_SZLIST *list = VLIBCSzListAlloc(512);
    vlibc::ScopeExit freeList([&] { VLIBCSzListFree(list); });
    if (!list) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    if (got > 0 && value[0] && VLIBCStrSep(value, " ", &list) < 0) {
        VLIBC_LOG(LOG_ERR, "Key token failed, %s", value);
        return -1;
    }

    char disk[16];
    snprintf(disk, sizeof disk, "%d", diskIndex);
    const int at = VLIBCSzListFind(list, disk);
    if (op == DISK_SWAP_ADD && at < 0) {
        if (VLIBCSzListPush(&list, disk) < 0) {
            return -1;
        }
    } else if (op == DISK_SWAP_REMOVE && at >= 0) {
        VLIBCSzListRemove(list, at);
    }

    std::string joined;
    for (int i = 0; i < list->nItem; ++i) {
        const char *item = VLIBCSzListGet(list, i);
        if (item && *item) {
            joined += item;
            joined += ' ';
        }
    }
    // A list too long for the value is refused, never written cut.
    if (joined.size() >= sizeof value) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        VLIBC_LOG(LOG_ERR, "Error happened when trying to set key %s in %s", vexodisk::kSwapKey, VLIBC_INFO_CONF);
        return -1;
    }
    snprintf(value, sizeof value, "%s", joined.c_str());
    VLIBCStrTrimSpace(value, nullptr);

    *pEmpty = value[0] == '\0';
    const int written = *pEmpty ? VLIBCFileRemoveKey(VLIBC_INFO_CONF, vexodisk::kSwapKey)
                                : VLIBCFileSetKeyValue(VLIBC_INFO_CONF, vexodisk::kSwapKey, value, "%s=\"%s\"\n");
    if (written < 0) {
        VLIBC_LOG(LOG_ERR, "Error happened when trying to set key %s in %s", vexodisk::kSwapKey, VLIBC_INFO_CONF);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXODiskAssignToSwap(const char *szDiskPath, int op) try {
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
        return -1;
    }
    bool empty = false;
    if (UpdateSwapList(info.diskIndex, op, &empty) != 0) {
        return -1;
    }
    // The /tmp copy follows once the lock is given back; without a list it
    // goes too, so that no reader takes the old list for the current one.
    if (empty) {
        // path-ok: a fixed name in /tmp itself: unlink removes the entry there, never what a link names
        unlink("/tmp/swap_disks");
    } else {
        VLIBCINFOCopyKeyValToTmp(vexodisk::kSwapKey);
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
