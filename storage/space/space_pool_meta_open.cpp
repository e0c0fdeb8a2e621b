// Opening and closing the pool metadata area of a volume group.
#include <fcntl.h>
#include <limits.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "space_pool_meta_internal.h"

// Opens the reserved area of a volume group, checks its header and hands out the operations for
// its version. After success the descriptor stands behind the header, where the first record
// starts. The operations walk on from there without rewinding, which is why the callers run one
// operation per open.
VLIBC_UNIT("space_pool_meta_open");

extern "C" int VEXOSpacePoolMetaOpen(const char *szVgPath, int flags, POOL_META *pMeta, POOL_META_OPS *pOps) try {
    VLIBC_CHECK_ARG(szVgPath && pMeta && pOps, -1);
    // Set before anything can fail, so that closing after a failed open does nothing.
    pMeta->fd = -1;
    std::string path;
    if (!vlibc::FormatFit(path, PATH_MAX, "%s/vexo_vg_reserved_area", szVgPath)) {
        VLIBC_LOG(LOG_ERR, "Failed to open path: %s, errno=%s", szVgPath, strerror(ENAMETOOLONG));
        return -1;
    }
    // The guard owns the descriptor through the checks below, and each early return closes it.
    // pMeta takes it over only once the header is accepted.
    vlibc::UniqueFd fd(open(path.c_str(), flags | O_CLOEXEC));  // path-ok: the caller's pool device
    if (!fd) {
        VLIBC_LOG(LOG_ERR, "Failed to open path: %s, errno=%m", path.c_str());
        return -1;
    }
    snprintf(pMeta->szPath, sizeof pMeta->szPath, "%s", path.c_str());
    if (ReadHeader(fd.get(), &pMeta->header) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to ReadHeader of pool meta operators");
        return -1;
    }
    if (!vexopool::MagicOk(pMeta->header)) {
        VLIBC_LOG(LOG_ERR, "bad magic number: %s", pMeta->header.szMagic);
        return -1;
    }
    if (pMeta->header.version != POOL_META_VERSION) {
        VLIBC_LOG(LOG_ERR, "failed to init pool meta operators, version: %u", pMeta->header.version);
        return -1;
    }
    *pOps = vexopool::OpsV1();
    pMeta->fd = fd.release();
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" void VEXOSpacePoolMetaClose(POOL_META *pMeta) {
    if (pMeta && pMeta->fd >= 0) {
        close(pMeta->fd);
        pMeta->fd = -1;
    }
}
