// Creating and changing a share.
#include "share_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_set");

// Not written yet: refuses every change.
extern "C" int VEXOShareSet(const char *szCurName, VEXO_SHARE *pShare, const struct VEXO_COPY_OPTION *) {
    VLIBC_LOG(LOG_ERR, "VEXOShareSet(%s, %s): not available yet", szCurName ? szCurName : "(null)",
              pShare && pShare->szName ? pShare->szName : "(null)");
    VLIBC_ERR(VLIBC_E_SYSTEM);
    return -1;
}
