// Deleting one key of a pool metadata area.
#include <fcntl.h>

#include "space_pool_meta_internal.h"
#include "vlibc/impl/unit.h"

// Removes a key by opening the area for writing, running the version's delete operation once and
// closing again.
VLIBC_UNIT("space_pool_meta_delete");

extern "C" int VEXOSpacePoolMetaDelete(const char *szVgPath, const char *szKey) {
    VLIBC_CHECK_ARG(szVgPath && szKey, -1);
    POOL_META meta;
    POOL_META_OPS ops;
    if (VEXOSpacePoolMetaOpen(szVgPath, O_RDWR, &meta, &ops) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to read meta operator: %s, errno=%m", szVgPath);
        return -1;
    }
    const int rc = ops.pfnDelete(&meta, szKey);
    VEXOSpacePoolMetaClose(&meta);
    // A key that is not there gives 0, not an error, so deleting it again also succeeds.
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get meta: %s (key: %s)", szVgPath, szKey);
        return -1;
    }
    return 0;
}
