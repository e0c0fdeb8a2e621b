// The record of a service with data on a volume: its table row completed
// with its share name, its support and where its link points.
#include <string.h>

#include "service_data_internal.h"
#include "vexo/service_data.h"
#include "vexo/share.h"
#include "vexo/volume.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Builds a service's record in dependent steps: table fields first, then the folder text made from
// them, then the volume read from the link. The result is 1 when the link's target folder exists,
// 0 when it does not and -1 on failure, so callers test for a negative value and read link_valid
// for the rest.
VLIBC_UNIT("service_setting_get");

extern "C" int VEXOServiceSettingGet(int id, VEXO_SERVICE_SETTING *pSetting) try {
    if (id < 1 || id > VEXO_SERVICE_ID_MAX || !pSetting) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const vexosvc::ServiceRow &row = vexosvc::kServiceTable[id];
    // MasksOf indexes the table without a check of its own, so the range test above has to come
    // first.
    const vexosvc::VolumeMasks masks = vexosvc::MasksOf(id);
    *pSetting = VEXO_SERVICE_SETTING{};
    pSetting->id = id;
    snprintf(pSetting->name, sizeof pSetting->name, "%s", row.name);
    snprintf(pSetting->link_path, sizeof pSetting->link_path, "%s", row.linkPath);
    snprintf(pSetting->run_key, sizeof pSetting->run_key, "%s", row.runKey ? row.runKey : "");
    pSetting->share_type = row.shareType;
    pSetting->flag = row.flag;
    pSetting->volume_kinds = masks.volumeKinds;
    pSetting->excluded_fs = masks.excludedFs;
    pSetting->supported = row.supported;
    // A text too long for the field comes back as a positive length, which is why any nonzero
    // result is a failure.
    if (VEXOServiceShareNameGet(pSetting, pSetting->share_name, sizeof pSetting->share_name) != 0) {
        return -1;
    }
    if (row.shareType == vexosvc::kSharedFolder) {
        vlibc::UniqueMalloc<VEXO_SHARE> share;
        if (VEXOShareGet(row.name, share.addr()) == 0) {
            snprintf(pSetting->share_name, sizeof pSetting->share_name, "%s", share.get()->szName);
        }
    }
    // Support is only ever raised here: homes and pgsql have no keys and keep the 1 from their
    // rows, and a failed check leaves the row's value too.
    if (VEXOServiceIsSupported(id) == 1) {
        pSetting->supported = 1;
    }
    const int valid = VEXOServiceVolumeGetByLink(pSetting->link_path, pSetting->link_target,
                                                 sizeof pSetting->link_target, pSetting->volume,
                                                 sizeof pSetting->volume);
    if (valid < 0) {
        return -1;
    }
    pSetting->link_valid = valid;
    // The volume can be filled although valid is 0: a link to "/volume1/@download" whose folder is
    // gone still gives "/volume1". An unknown volume type is logged and leaves on_external at 0.
    if (pSetting->volume[0]) {
        VOLUME_ID vol{};
        if (VEXOVolumePathTypeGet(pSetting->volume, &vol) != 1) {
            VLIBC_LOG(LOG_ERR, "Failed to check volume type: path=[%s], vexoerr=0x%04X", pSetting->volume,
                      VLIBCErrGet());
        } else if (vol.kind == VOLUME_TYPE_USB || vol.kind == VOLUME_TYPE_SATA) {
            pSetting->on_external = 1;
        }
    }
    return valid;
}
VLIBC_CATCH_ALL(-1)
