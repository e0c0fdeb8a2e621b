// The share that holds a path.
#include "share_internal.h"
#include "vlibc/impl/unit.h"

// Checks its arguments, then runs one database lookup inside ReadShares, which holds the lock and
// closes the database afterwards.
VLIBC_UNIT("share_get_by_attr");

extern "C" int VEXOShareGetByAttrStr(const char *szShareAttr, int attrKind, VEXO_SHARE **ppShare) try {
    VLIBC_CHECK_ARG(((void *)0) != szShareAttr, -1);
    VLIBC_CHECK_ARG(NULL != ppShare, -1);
    // Other kinds are refused before the lock is taken.
    if (attrKind != VEXO_SHARE_ATTR_PATH) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    return vexoshare::ReadShares(
        [&](VEXO_SHARE_DB *pDb) { return VEXOShareDBGetByAttrStr(pDb, szShareAttr, attrKind, ppShare); });
} VLIBC_CATCH_ALL(-1)
