// Whether the volume of a share path may take a share's folder.
#include "share_internal.h"
#include "vexo/share_move.h"
#include "vexo/volume.h"
#include "vlibc/impl/unit.h"

// Looks up the volume behind a path and answers 1 or 0; a failed lookup is also 0, never -1.
VLIBC_UNIT("share_vol_writable_check");

extern "C" int VEXOShareVolWritableCheck(const char *szPath) {
    VEXOVOLINFO info;
    memset(&info, 0, sizeof info);
    if (VEXOMountVolInfoGet(szPath, &info) != 0) {
        VLIBC_LOG(LOG_ERR, "VEXOMountVolInfoGet() failed[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return 0;
    }
    // These kinds pass before the mounted and writable flags are read.
    if (info.kind == VOLUME_TYPE_USB || info.kind == VOLUME_TYPE_SATA) {
        return 1;
    }
    // Tested before writable, so an unmounted volume reports VEXO_E_SHARE_NOVOLUME.
    if (!info.mounted) {
        VLIBC_ERR(VEXO_E_SHARE_NOVOLUME);
        return 0;
    }
    if (!info.writable) {
        VLIBC_ERR(VEXO_E_SHARE_ROFS);
        return 0;
    }
    return 1;
}
