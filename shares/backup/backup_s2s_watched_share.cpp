// The share-to-share backup's watched shares: told of shares whose real path
// or auto-mount setting changes, and of deleted shares.
#include <string.h>

#include <optional>
#include <string>

#include "vexo/backup.h"
#include "vexo/share_enc.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("backup_s2s_watched_share");

namespace {

constexpr char kRemove[] = "/usr/vexo/bin/s2s_rmWatchedShare";
constexpr char kAdd[] = "/usr/vexo/bin/s2s_addWatchedShare";
constexpr char kSync[] = "/usr/vexo/bin/s2s_syncShareRealtimeTask";

const char *EncryptedFlag(const VEXO_SHARE *pShare) {
    return (pShare->status & VEXO_SHARE_STATUS_ENCRYPTED) ? "1" : "0";
}

// Where the share's data really lies: its path, or the lower folder of an
// encrypted share; nothing when that cannot be had.
std::optional<std::string> RealPath(const VEXO_SHARE *pShare) {
    if (!(pShare->status & VEXO_SHARE_STATUS_ENCRYPTED)) {
        return std::string(pShare->szPath ? pShare->szPath : "");
    }
    SHARE_ENC_REQUEST req{};
    snprintf(req.szName, sizeof req.szName, "%s", pShare->szName ? pShare->szName : "");
    req.pShare = const_cast<VEXO_SHARE *>(pShare);
    if (VEXOShareEncPathGet(&req) != 0) {
        syslog(LOG_ERR, "get encpath [%s] failed.", req.szName);
        return std::nullopt;
    }
    return std::string(req.szEncPath);
}

int RemoveWatched(const VEXO_SHARE *pShare, const char *szDeleted) {
    // path-ok: a share's name, flag and folder in its volume's root (root's alone) for the sync tool
    const int ret = VLIBCExec(kRemove, pShare->szName, pShare->szPath ? pShare->szPath : "", EncryptedFlag(pShare),
                              szDeleted, nullptr);
    if (ret < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to remove S2S fake shares. shareName:[%s]  ret:[%d]", pShare->szName, ret);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOBackupS2SWatchedShareUpdate(const VEXO_SHARE *pOld, const VEXO_SHARE *pNew) try {
    if (!pOld || !pNew) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VLIBCConfSupportCheck("support_s2s") != 1 || !pOld->szName || !*pOld->szName || !VLIBCFileExist(kRemove) ||
        !VLIBCFileExist(kAdd) || !VLIBCFileExist(kSync)) {
        return 0;
    }
    const std::optional<std::string> oldPath = RealPath(pOld), newPath = RealPath(pNew);
    if (!oldPath || !newPath || *oldPath != *newPath) {
        if (RemoveWatched(pOld, "0") != 0) {
            return -1;
        }
        // path-ok: share names and the share's folder in its volume's root (root's alone) for the sync tool
        const int ret = VLIBCExec(kAdd, pOld->szName, pNew->szName ? pNew->szName : "",
                                  pNew->szPath ? pNew->szPath : "", EncryptedFlag(pNew), nullptr);
        if (ret < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to create S2S fake shares. shareName:[%s]  ret:[%d]", pNew->szName, ret);
            return -1;
        }
        return 0;
    }
    if ((pOld->status & VEXO_SHARE_STATUS_AUTODECRYPT) != (pNew->status & VEXO_SHARE_STATUS_AUTODECRYPT)) {
        // path-ok: a share's name for the sync tool, no path
        const int ret = VLIBCExec(kSync, pNew->szName ? pNew->szName : "", nullptr);
        if (ret < 0) {
            VLIBC_LOG(LOG_ERR, "Sync AutoMount-changed share error. shareName:[%s]  ret:[%d]", pNew->szName, ret);
            return -1;
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int VEXOBackupS2SWatchedShareDelete(const VEXO_SHARE *pShare) try {
    if (!pShare || !pShare->szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VLIBCConfSupportCheck("support_s2s") != 1 || !VLIBCFileExist(kRemove)) {
        return 0;
    }
    return RemoveWatched(pShare, "1");
}
VLIBC_CATCH_ALL(-1)
