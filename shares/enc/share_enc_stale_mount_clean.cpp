// Clearing the mount point of an encrypted share: an empty or absent folder
// is removed; a folder that holds something is moved aside to the root of
// its volume and the administrators are told.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "share_enc_internal.h"
#include "vexo/volume.h"
#include "vlibc/log.h"

VLIBC_UNIT("share_enc_stale_mount_clean");

extern "C" int VEXOShareEncStaleMountClean(const char *szPath, SHARE_ENC_REQUEST *pReq) try {
    if (!szPath || !pReq) {
        VLIBC_LOG(LOG_ERR, "bad parameter!");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // path-ok: the share's folder in its volume's root (root's alone); rmdir takes only an empty folder
    if (rmdir(szPath) == 0 || errno == ENOENT) {
        return 0;
    }
    VLIBC_LOG(LOG_ERR, "failed to clean target path %s [%m]", szPath);
    VOLUME_PATH_INFO vol;
    if (VEXOVolumePathParse(szPath, &vol) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to get volId from %s", szPath);
        return -1;
    }
    // A fresh empty folder of a unique name, which the rename then replaces.
    char unique[600];
    snprintf(unique, sizeof unique, "%s_XXXXXX", pReq->szName);
    std::string aside = std::string(vol.root) + "/" + unique;
    if (!mkdtemp(aside.data())) {
        VLIBC_LOG(LOG_ERR, "failed to move duplicated share[%s] to new name[%s]", szPath, aside.c_str());
        VLIBC_ERR(VLIBC_E_RENAME);
        return -1;
    }
    VLIBC_LOG(LOG_ERR, "rename %s to %s", szPath, aside.c_str());
    // path-ok: the share's folder in its volume's root (root's alone), onto a folder mkdtemp made there
    if (rename(szPath, aside.c_str()) != 0) {
        rmdir(aside.c_str());  // path-ok: the folder mkdtemp made in the volume's root folder
        VLIBC_LOG(LOG_ERR, "failed to move duplicated share[%s] to new name[%s]", szPath, aside.c_str());
        VLIBC_ERR(VLIBC_E_RENAME);
        return -1;
    }
    VEXOLogSet1(1, 3, 0x11100A04, pReq->szName, nullptr, nullptr, nullptr);
    // path-ok: a share's name for the notice, no path
    vlibc::ProcRunLine(true, {vexoenc::kNotify, "@administrators", "syschecker:title", "syschecker:service_link_invalid",
                              pReq->szName});
    return 0;
}
VLIBC_CATCH_ALL(-1)
