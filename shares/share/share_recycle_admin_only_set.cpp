// The administrators-only switch of a share's recycle bin.
#include <strings.h>

#include "share_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Sets or clears one status bit in a share's record, storing it through VEXOShareSet only when the
// bit has to change.
VLIBC_UNIT("share_recycle_admin_only_set");

extern "C" int VEXOShareRecycleAdminOnlySet(const char *szShare, int on) try {
    VLIBC_CHECK_ARG(((void *)0) != szShare, -1);
    if (strcasecmp(szShare, "home") == 0) {
        return 0;
    }
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    if (VEXOShareGet(szShare, share.addr()) != 0) {
        return -1;
    }
    VEXO_SHARE *pShare = share.get();
    const bool isOn = (pShare->status & VEXO_SHARE_STATUS_RECYCLE_ADMIN_ONLY) != 0;
    // Any non-zero value means on, so 2 with the bit set stores nothing.
    if (isOn == (on != 0)) {
        return 0;
    }
    // The two states differ here, so flipping gives the requested one.
    pShare->status ^= VEXO_SHARE_STATUS_RECYCLE_ADMIN_ONLY;
    return VEXOShareSet(pShare->szName, pShare, nullptr) == 0 ? 0 : -1;
}
VLIBC_CATCH_ALL(-1)
