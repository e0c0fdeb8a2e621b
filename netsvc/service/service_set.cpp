// Placing a service on a volume: its data folder there, its data moved, its link pointed at it.
#include <string.h>

#include <string>

#include "service_data_internal.h"
#include "vexo/service_data.h"
#include "vexo/share.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Brings a service onto the given volume in a fixed order: the folder path is worked out and
// prepared, existing data is moved, and the link is set last. The link is also the record of where
// the data lies, since VEXOServiceSettingGet reads the old volume from it. A failure in an earlier
// step therefore returns with the link still naming the old place.
VLIBC_UNIT("service_set");

extern "C" int VEXOServiceSet(int id, const char *szVolume) try {
    VLIBC_CHECK_ARG(szVolume && *szVolume, -1);
    VEXO_SERVICE_SETTING setting;
    if (VEXOServiceSettingGet(id, &setting) < 0) {
        VLIBC_LOG(LOG_ERR, "[%X] Failed to Get info of service id = %d: VolPath = %s", VLIBCErrGet(), id, szVolume);
        return -1;
    }
    // With a valid link on "/volume1", asking for "/volume1" ends here with 0, while "/volume2"
    // sets both link and move. Without a valid link there is nothing to move, so only the link is
    // made.
    const bool elsewhere = strcmp(szVolume, setting.volume) != 0;
    const bool link = !setting.link_valid || elsewhere;
    const bool move = setting.link_valid && elsewhere;
    if (!link) {
        return 0;
    }

    char path[4096];
    switch (setting.share_type) {
    case vexosvc::kSharedFolder: {
        vlibc::UniqueMalloc<VEXO_SHARE> share;
        if (VEXOShareGet(setting.name, share.addr()) == 0) {
            // The path takes the name stored in the share, whose spelling may differ from the
            // table's.
            snprintf(path, sizeof path, "%s/%s", szVolume, share.get()->szName);
        } else {
            snprintf(path, sizeof path, "%s/%s", szVolume, setting.name);
            if (VEXOServiceVolumeSet(&setting, path) != 0) {
                VLIBC_LOG(LOG_ERR, "[%X] Failed to VEXOServiceVolumeSet : VolPath = %s , szVol=%s", VLIBCErrGet(),
                          path, szVolume);
                return -1;
            }
        }
        break;
    }
    case vexosvc::kHiddenFolder:
    case vexosvc::kDatabaseFolder:
        if (setting.share_type == vexosvc::kHiddenFolder) {
            snprintf(path, sizeof path, "%s/@%s", szVolume, setting.name);
        } else {
            snprintf(path, sizeof path, "%s/@%s/%s", szVolume, "database", setting.name);
        }
        if (VEXOShareCheckFolderState(path) != 1 && VEXOServiceVolumeSet(&setting, path) != 0) {
            VLIBC_LOG(LOG_ERR, "[%X] Failed to VEXOServiceVolumeSet : VolPath = %s , szVol=%s", VLIBCErrGet(), path,
                      szVolume);
            return -1;
        }
        break;
    default:
        VLIBC_LOG(LOG_ERR, "Error share type for service = %d", id);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // For a shared folder this call returns 0 without touching data; only hidden and database
    // folders are moved by it.
    if (move && VEXOServiceVolumeChange(&setting, szVolume) != 0) {
        return -1;
    }
    if (VEXOServiceLinkSet(id, path) != 0) {
        VLIBC_LOG(LOG_ERR, "[%X] Failed to Set link for sharename = %s", VLIBCErrGet(), setting.share_name);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
