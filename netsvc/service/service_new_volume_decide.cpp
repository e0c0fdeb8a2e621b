// Choosing the volume for a service's data: where it is already, else the
// first volume that may hold it.
#include <string.h>

#include "service_data_internal.h"
#include "vexo/service_data.h"
#include "vexo/space.h"
#include "vexo/volume.h"
#include "vlibc/conf.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("service_new_volume_decide");

namespace {

constexpr int kContainerInternalOnly = 2;

// An internal volume takes service data on models that cross RAIDs over
// units, or when its space lies on internal disks only.
bool SpaceQualifies(const VEXOVOLINFO &vol) {
    if (vol.kind != VOLUME_TYPE_INTERNAL && vol.kind != VOLUME_TYPE_EBOX) {
        return true;
    }
    if (VLIBCConfSupportCheck("supportraidcross") == 1) {
        return true;
    }
    SPACE_FILTER filter{};
    filter.szReferencePath = vol.szMountPath;
    SPACE_INFO *spaces = nullptr;
    vlibc::ScopeExit free([&] { VEXOSpaceInfoFree(spaces); });
    if (VEXOSpaceInfoEnum(&filter, &spaces) < 1 || !spaces) {
        VLIBC_LOG(LOG_DEBUG, "Failed to get space %s info", vol.szMountPath);
        return false;
    }
    if (spaces->containerType != kContainerInternalOnly) {
        VLIBC_LOG(LOG_DEBUG, "Space container type is %d", spaces->containerType);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VEXOServiceNewVolumeDecide(const VEXOVOLINFOLIST *pVolumes, const VEXO_SERVICE_SETTING *pSetting,
                                          char *szBuf, int cbBuf) try {
    const int found = VEXOServiceDataSearch(pVolumes, pSetting, szBuf, cbBuf);
    if (found != 0) {
        return found;
    }
    const vexosvc::VolumeMasks masks = vexosvc::SearchMasks(pSetting);
    const vexosvc::MountedVolumes volumes(pVolumes, masks.volumeKinds);
    for (const VEXOVOLINFOLIST *p = volumes.get(); p; p = p->pNext) {
        if (vexosvc::VolumeAllowed(p->info, masks) && SpaceQualifies(p->info)) {
            // A volume cut to the buffer would name another ("/volume12" as "/volume1").
            if (!vlibc::CopyOut(p->info.szMountPath, szBuf, cbBuf)) {
                szBuf[0] = '\0';
                VLIBC_ERR(VLIBC_E_BUFFER);
                return -1;
            }
            return 1;
        }
    }
    VLIBC_ERR(VEXO_E_SERVICE_NO_VOLUME);
    return 0;
}
VLIBC_CATCH_ALL(-1)

namespace vexosvc {

int ChooseVolume(const VEXO_SERVICE_SETTING *pSetting, char *szBuf, int cbBuf) {
    return VEXOServiceNewVolumeDecide(nullptr, pSetting, szBuf, cbBuf);
}

}  // namespace vexosvc
