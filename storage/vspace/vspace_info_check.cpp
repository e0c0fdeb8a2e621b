// The layer paths of a space record from the layer status file.
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Looks up the status-file record by space path and has its layer paths filled into the caller's
// SPACE_INFO, answering 0 for a null space or one without a record.
VLIBC_UNIT("vspace_info_check");

extern "C" int VEXOVSpaceInfoCheck(SPACE_INFO *pSpace) {
    if (!pSpace) {
        return 0;
    }
    // Emptied before the lookup, so a space without a record returns 0 with two empty paths, not
    // stale ones.
    pSpace->szSnapOriginPath[0] = '\0';
    pSpace->szTopLayerPath[0] = '\0';
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (!hash) {
        VLIBC_LOG(LOG_ERR, "Failed to alloc list, [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    const VSPACE_LAYER_QUERY query{nullptr, pSpace->szSpacePath};
    if (VEXOVSpaceLayerGet(VSPACE_LAYER_STATUS_FILE, &query, &hash, nullptr) != 0) {
        return VLIBCErrGet() == VLIBC_E_NOTFOUND ? 0 : -1;
    }
    if (VEXOVSpaceImplSpaceInfoFill(hash, pSpace) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to fill virtual space [%s]", pSpace->szSpacePath);
        return -1;
    }
    return 0;
}
