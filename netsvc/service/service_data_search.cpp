// Finding the volume that already holds a service's data.
#include <string>

#include "service_data_internal.h"
#include "vexo/service_data.h"
#include "vexo/share.h"
#include "vexo/volume.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

// A shared folder is answered by the lookup through its share, while hidden and database folders
// are found by walking the mounted volumes and testing each allowed one for the folder. The walk
// uses the caller's volume list, or one enumerated here when none is given. The setting is first
// reduced to two masks, volume kinds and excluded file systems, which decide what volumes are
// tried. The walk returns 1 with the mount path in the buffer, 0 when no volume holds the folder,
// and -1 on an error.
VLIBC_UNIT("service_data_search");

namespace vexosvc {

// A setting with id 0 gets kind mask 1 and no exclusions, whatever its other fields say. For other
// ids an empty kind mask falls back to 1, since a mask of 0 would match no volume.
VolumeMasks SearchMasks(const VEXO_SERVICE_SETTING *pSetting) {
    if (pSetting->id == 0) {
        return {1, 0};
    }
    return {pSetting->volume_kinds ? pSetting->volume_kinds : 1, pSetting->excluded_fs};
}

bool VolumeAllowed(const VEXOVOLINFO &vol, const VolumeMasks &masks) {
    // The internal bit stands for both series of internal volumes.
    const int kinds = (masks.volumeKinds & VOLUME_TYPE_INTERNAL) ? masks.volumeKinds | VOLUME_TYPE_EBOX
                                                                 : masks.volumeKinds;
    // Refusing a negative fsType here also keeps the shift below valid.
    if (!vol.mounted || !vol.writable || !(vol.kind & kinds) || vol.fsType < 0) {
        return false;
    }
    // Bit n of the mask excludes type n: a mask of 8 refuses type 3, as 1 << 3 is 8. Types above 6
    // are refused as soon as anything is excluded.
    if (masks.excludedFs != 0 && (vol.fsType > 6 || (masks.excludedFs & (1 << vol.fsType)) != 0)) {
        return false;
    }
    return true;
}

// A given list stays the caller's; own_ is set just for a list enumerated here, and that is the
// one the destructor frees.
MountedVolumes::MountedVolumes(const VEXOVOLINFOLIST *pGiven, int kinds) : list_(pGiven) {
    if (!pGiven) {
        own_ = VEXOMountVolInfoEnumAll(0, kinds);
        list_ = own_;
    }
}

MountedVolumes::~MountedVolumes() { VEXOVolInfoListFree(own_); }

}  // namespace vexosvc

extern "C" int VEXOServiceDataSearch(const VEXOVOLINFOLIST *pVolumes, const VEXO_SERVICE_SETTING *pSetting,
                                     char *szBuf, int cbBuf) try {
    if (!pSetting || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    switch (pSetting->share_type) {
    case vexosvc::kSharedFolder: {
        const int found = VEXOServiceVolumeGetByShare(pSetting->name, szBuf, cbBuf);
        if (found < 0) {
            syslog(LOG_ERR, "%s(%d)[%X] Failed to Get Volume by Share path for service: share name = %s", __func__,
                   __LINE__, VLIBCErrGet(), pSetting->share_name);
        }
        return found;
    }
    case vexosvc::kHiddenFolder:
    case vexosvc::kDatabaseFolder: {
        const vexosvc::VolumeMasks masks = vexosvc::SearchMasks(pSetting);
        // Must outlive the loop below, which walks nodes this object may own.
        const vexosvc::MountedVolumes volumes(pVolumes, masks.volumeKinds);
        if (!volumes.get()) {
            syslog(LOG_ERR, "%s(%d)[%X] Failed to Get Volume by Scan all volumes for service: share name = %s",
                   __func__, __LINE__, VLIBCErrGet(), pSetting->share_name);
        }
        // The first volume in list order that has the folder wins; later ones are not looked at.
        for (const VEXOVOLINFOLIST *p = volumes.get(); p; p = p->pNext) {
            if (!vexosvc::VolumeAllowed(p->info, masks)) {
                continue;
            }
            char path[4096];
            snprintf(path, sizeof path, "%s/%s", p->info.szMountPath, pSetting->share_name);
            if (VEXOShareCheckFolderState(path) == 1) {
                // A volume cut to the buffer would name another ("/volume12" as "/volume1").
                if (!vlibc::CopyOut(p->info.szMountPath, szBuf, cbBuf)) {
                    // Emptied so that a caller who overlooks the -1 finds no partial volume name.
                    szBuf[0] = '\0';
                    VLIBC_ERR(VLIBC_E_BUFFER);
                    return -1;
                }
                return 1;
            }
        }
        return 0;
    }
    default:
        VLIBC_ERR(VLIBC_E_ARG);
        syslog(LOG_ERR, "%s(%d)[%X] Bad Share type %d for service: share name = %s", __func__, __LINE__,
               VLIBCErrGet(), pSetting->share_type, pSetting->share_name);
        return -1;
    }
}
VLIBC_CATCH_ALL(-1)
