// The one-time upgrade of the old global recycle-bin switch to one switch per share.
#include "share_internal.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_recycle_bin_upgrade");

namespace {

constexpr char kOldSwitch[] = "cifs_recycle_bin_enabled";

}  // namespace

extern "C" int VEXOShareRecycleBinUpgrade(void) try {
    if (VLIBCFileCheckKeyValue(VLIBC_INFO_CONF, kOldSwitch, "yes", 0) == 1) {
        vexoshare::List names;
        if (!names.p) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        if (VEXOShareEnum(&names.p, VEXO_SHARE_KIND_ALL) < 0) {
            return -1;
        }
        if (VEXOShareRecycleStatusSet("home", 1) != 0) {
            return -1;
        }
        // Each share as VEXOShareRecycleStatusSet would switch it, smb.conf
        // written once for them all.
        if (vexoshare::SetEach(names.p, [](VEXO_SHARE *pShare) { pShare->status |= VEXO_SHARE_STATUS_RECYCLE_BIN; }) != 0) {
            return -1;
        }
    }
    VLIBCFileRemoveKey(VLIBC_INFO_CONF, kOldSwitch);
    return 0;
}
VLIBC_CATCH_ALL(-1)
