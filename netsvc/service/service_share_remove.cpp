// Removing a service's data: its shared folder with its data, or its folder.
#include <sys/stat.h>

#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "service_data_internal.h"
#include "vexo/service.h"
#include "vexo/service_data.h"
#include "vexo/share.h"

VLIBC_UNIT("service_share_remove");

extern "C" int VEXOServiceShareRemove(const VEXO_SERVICE_SETTING *pSetting) try {
    if (!pSetting) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (pSetting->share_type == vexosvc::kSharedFolder) {
        vlibc::UniqueMalloc<VEXO_SHARE> share;
        if (VEXOShareGet(pSetting->name, share.addr()) != 0) {
            VLIBC_ERR(VEXO_E_SHARE_NOTFOUND);
            VLIBC_LOG(LOG_ERR, "[%X]VEXOShareGetCaseLess , ShareName=%s", VLIBCErrGet(), pSetting->name);
            return -1;
        }
        const char *names[] = {share.get()->szName};
        VLIBC_MRESULT *result = VLIBCMResultAlloc();
        vlibc::ScopeExit freeResult([&] { VLIBCMResultFree(result); });
        if (!result || VEXOShareDelete(names, 1, 1, &result) != 0) {
            VLIBC_LOG(LOG_ERR, "[%X] Failed to remove share %s", VLIBCErrGet(), pSetting->name);
            return -1;
        }
        VEXOServiceFileServReload();
        return 0;
    }
    struct stat st {};
    if (stat(pSetting->link_target, &st) == 0 && S_ISDIR(st.st_mode)) {
        // path-ok: what root's own link in /var/services names (another user's link names nothing)
        const int wait = vlibc::ProcSpawnWords({"/bin/rm", "-Rf", pSetting->link_target}, vlibc::kRedirectQuiet);
        if (wait == -1 || (WIFEXITED(wait) && WEXITSTATUS(wait) == 127)) {
            VLIBC_ERR(VEXO_E_SHARE_REMOVE);
            VLIBC_LOG(LOG_ERR, "Failed to rmdir : %s", pSetting->link_target);
            return -1;
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
