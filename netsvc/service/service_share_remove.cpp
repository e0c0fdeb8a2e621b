// Removing a service's data: its shared folder with its data, or its folder.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "vlibc/impl/fixed_name.h"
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
    // What root's own link in /var/services names: "@<name>" in the volume's root, or a folder in
    // "@database", which the service's user owns.  It is reached without a link past the volume's
    // root and removed from descriptors, never by a program given its name.
    const std::string target(pSetting->link_target);
    const std::string volume(pSetting->volume);
    const size_t trusted = !volume.empty() && target.compare(0, volume.size(), volume) == 0 &&
                                   target.size() > volume.size() && target[volume.size()] == '/'
                               ? volume.size()
                               : vlibc::FolderLength(target.c_str());
    std::string holder = target.substr(0, vlibc::FolderLength(target.c_str()));
    const vlibc::UniqueFd dir(vlibc::OpenNoLinksBelow(target.c_str(), std::min(trusted, holder.size()),
                                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        if (!vexosvc::RemoveTreeBelow(target, trusted)) {
            VLIBC_LOG(LOG_ERR, "Failed to rmdir : %s", pSetting->link_target);
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
