// Every pair of a pool metadata area.
#include <fcntl.h>

#include "space_pool_meta_internal.h"
#include "vlibc/impl/unit.h"

// Copies the live pairs of an area into the caller's hash within one open and close.
VLIBC_UNIT("space_pool_meta_enum");

extern "C" int VEXOSpacePoolMetaEnum(const char *szVgPath, VLIBC_SZHASH **ppHash) {
    VLIBC_CHECK_ARG(szVgPath && ppHash, -1);
    POOL_META meta;
    POOL_META_OPS ops;
    if (VEXOSpacePoolMetaOpen(szVgPath, O_RDONLY, &meta, &ops) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to read meta operator: %s, errno=%m", szVgPath);
        return -1;
    }
    // *ppHash must already hold a hash, as the operation refuses a null one. Pairs set before a
    // failure stay in it.
    const int rc = ops.pfnReadAll(&meta, ppHash);
    VEXOSpacePoolMetaClose(&meta);
    if (rc != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to enum meta from %s", szVgPath);
        return -1;
    }
    return 0;
}
