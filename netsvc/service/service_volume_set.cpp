// Creating the data place of a service: its shared folder or its folder.
#include <string.h>

#include "service_data_internal.h"
#include "vexo/fs.h"
#include "vexo/service.h"
#include "vexo/service_data.h"
#include "vexo/share.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Makes the place where a service keeps its data and picks the way by the setting's share_type: a
// share under the service's name at the given path, or a folder with a fixed owner, group and
// mode. Either way the result is 0 or -1, and a failing share or folder call is logged with its
// error code.
VLIBC_UNIT("service_volume_set");

namespace {

constexpr int kOwnerUid = 1024;
constexpr int kOwnerGid = 100;

int CreateShare(const VEXO_SERVICE_SETTING *pSetting, const char *szDataPath) {
    // One service gets a different share: its admin list and its guest type give read access where
    // the others give write.
    const bool camera = pSetting->id == VEXO_SERVICE_ID_CAMERADEPOT;
    VEXO_SHARE t{};
    t.szName = const_cast<char *>(pSetting->name);
    t.szComment = const_cast<char *>("System default shared folder");
    t.szPath = const_cast<char *>(szDataPath);
    t.szDenyList = const_cast<char *>("");
    t.szWriteList = const_cast<char *>(camera ? "" : "admin");
    t.szReadList = const_cast<char *>(camera ? "admin" : "");
    t.fType = camera ? VEXO_SHARE_GUEST_READ : VEXO_SHARE_GUEST_WRITE;
    t.fBrowseable = 1;
    t.fFtpDisable = 0;
    t.status = VEXOShareDefaultStatusGet(pSetting->name);
    vlibc::UniqueMalloc<VEXO_SHARE> share(VEXOShareAlloc(&t));
    // A share that already exists counts as success, so a repeated call still reaches the reload
    // and returns 0; a null record or another error ends here with -1, before the reload.
    if (!share.get() || (VEXOShareSet(nullptr, share.get(), nullptr) != 0 && VLIBCErrGet() != VEXO_E_SHARE_EXISTS)) {
        VLIBC_LOG(LOG_ERR, "[%X] failed to Set share", VLIBCErrGet());
        return -1;
    }
    VEXOServiceFileServReload();
    return 0;
}

}  // namespace

extern "C" int VEXOServiceVolumeSet(const VEXO_SERVICE_SETTING *pSetting, const char *szDataPath) try {
    if (!pSetting || !szDataPath || !*szDataPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    switch (pSetting->share_type) {
    case vexosvc::kSharedFolder:
        return CreateShare(pSetting, szDataPath);
    case vexosvc::kHiddenFolder:
    case vexosvc::kDatabaseFolder:
        if (VEXOFSMkdirP(szDataPath, nullptr, 0, kOwnerUid, kOwnerGid, 0755) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to prepare path [%s] [0x%04X %s:%d]", szDataPath, VLIBC_ERR_ARGS);
            return -1;
        }
        return 0;
    default:
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
}
VLIBC_CATCH_ALL(-1)
