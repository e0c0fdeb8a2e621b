// Switching the recycle bin of a share, or of the user homes.
#include <strings.h>

#include "share_internal.h"
#include "vlibc/conf.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Switches a recycle bin: for "home" through a yes/no configuration key, for other names through a
// status bit in the share's record.
VLIBC_UNIT("share_recycle_status_set");

extern "C" int VEXOShareRecycleStatusSet(const char *szShare, int on) try {
    VLIBC_CHECK_ARG(((void *)0) != szShare, -1);
    if (strcasecmp(szShare, "home") == 0) {
        return VLIBCINFOSetKeyValue("enable_homeshare_recyclebin", on == 1 ? "yes" : "no") == 0 ? 0 : -1;
    }
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    if (VEXOShareGet(szShare, share.addr()) != 0) {
        return -1;
    }
    // Only 1 switches on; 2 or -1 clears the bit, as 0 does.
    if (on == 1) {
        share.get()->status |= VEXO_SHARE_STATUS_RECYCLE_BIN;
    } else {
        share.get()->status &= ~VEXO_SHARE_STATUS_RECYCLE_BIN;
    }
    // Passing the record's own name as the current one makes this a change, not a creation.
    return VEXOShareSet(share.get()->szName, share.get(), nullptr) == 0 ? 0 : -1;
}
VLIBC_CATCH_ALL(-1)
