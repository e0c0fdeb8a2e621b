// Looking one pair of a pool metadata area up by its key or its value.
#include <fcntl.h>

#include "space_pool_meta_internal.h"
#include "vlibc/impl/unit.h"

// Answers one query per open of the area: 1 with the other half of the pair in szBuf, 0 when
// nothing matches, -1 on failure.
VLIBC_UNIT("space_pool_meta_get");

extern "C" int VEXOSpacePoolMetaGet(const char *szVgPath, const POOL_META_QUERY *pQuery, char *szBuf, int cbBuf) {
    VLIBC_CHECK_ARG(szVgPath && pQuery && szBuf && cbBuf >= 1, -1);
    if (!pQuery->szKey && !pQuery->szValue) {
        return 0;
    }
    POOL_META meta;
    POOL_META_OPS ops;
    if (VEXOSpacePoolMetaOpen(szVgPath, O_RDONLY, &meta, &ops) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to read meta operator: %s", szVgPath);
        return -1;
    }
    int rc;
    // The key wins when both are given, and szValue is then ignored. A result longer than szBuf is
    // cut to its size.
    if (pQuery->szKey) {
        rc = ops.pfnGetByKey(&meta, pQuery->szKey, szBuf, cbBuf);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get meta: %s (key: %s)", szVgPath, pQuery->szKey);
        }
    } else {
        rc = ops.pfnGetByValue(&meta, pQuery->szValue, szBuf, cbBuf);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to get meta: %s (value: %s)", szVgPath, pQuery->szValue);
        }
    }
    VEXOSpacePoolMetaClose(&meta);
    return rc < 0 ? -1 : rc;
}
