// The layer paths of a space record from its layer record.
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Copies the top and snapshot-origin paths from a layer record into the space structure, and in
// the second function saves the record under its key first.
VLIBC_UNIT("vspace_impl_space_info_fill");

extern "C" int VEXOVSpaceImplSpaceInfoFill(const VLIBC_SZHASH *pHash, SPACE_INFO *pSpace) {
    if (!pHash || !pSpace) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // A record without layers counts as success and leaves szTopLayerPath unchanged.
    if (VEXOVSpaceImplTopPathGet(pHash, pSpace->szTopLayerPath, sizeof pSpace->szTopLayerPath) != 0) {
        return -1;
    }
    // The result is dropped because this layer is optional; without it szSnapOriginPath keeps its
    // old content.
    VEXOVSpaceImplLayerPathGet(pHash, VSPACE_LAYER_SNAPSHOT_ORG, pSpace->szSnapOriginPath,
                               sizeof pSpace->szSnapOriginPath);
    return 0;
}

extern "C" int VEXOVSpaceImplSetAndFill(const char *szKey, const VLIBC_SZHASH *pHash, SPACE_INFO *pSpace,
                                        char *szBuf, int cbBuf) {
    if (!szKey || !pHash || !pSpace || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The save comes first, so a failure in filling returns -1 with the line already written.
    if (VEXOVSpaceLayerSet(szKey, pHash) != 0) {
        VLIBC_ERR(VLIBC_E_SYSTEM2);
        return -1;
    }
    if (VEXOVSpaceImplSpaceInfoFill(pHash, pSpace) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to fill virtual space [%s]", pSpace->szSpacePath);
        return -1;
    }
    if (VEXOVSpaceImplTopPathGet(pHash, szBuf, cbBuf) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get mount path of space [%s]", pSpace->szSpacePath);
    }
    return 0;
}
