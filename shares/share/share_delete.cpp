// Deleting shares.
#include "share_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("share_delete");

// Not written yet: deletes nothing.
extern "C" int VEXOShareDelete(const char *const *pszNames, int count, int, VLIBC_MRESULT **) {
    VLIBC_LOG(LOG_ERR, "VEXOShareDelete(%s, %d): not available yet",
              pszNames && count > 0 && pszNames[0] ? pszNames[0] : "(null)", count);
    VLIBC_ERR(VLIBC_E_SYSTEM);
    return -1;
}
