// Closing a handle: its table, its names and its lock.
#include <stdlib.h>

#include "eas_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("eas_close");

extern "C" int VEXOEASClose(VEXO_EAS *pEas) {
    if (!pEas) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int rc = 0;
    EASFreeEntries(pEas);
    if (pEas->lock != VEXO_EAS_LOCK_NONE && EASLockSet(pEas, VEXO_EAS_LOCK_NONE) != 0) {
        rc = -1;
    }
    free(pEas);
    return rc;
}
