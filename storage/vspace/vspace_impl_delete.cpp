// Deletes or unloads one layer of a space and drops it from the record.
#include <string>

#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Deletes a single layer through its row and tells the caller which device is now on top. That is
// the device below after a success. If the row, the device below or the delete itself fails, it is
// the layer's own path, so the caller can go on stacking from there.
VLIBC_UNIT("vspace_impl_delete");

using vexovspace::kAbsent;

extern "C" int VEXOVSpaceImplDelete(int type, const char *szLayerPath, SPACE_INFO *pSpace, VLIBC_SZHASH **ppHash,
                                    char *szOut, int cbOut) {
    if (!szLayerPath || !pSpace || !ppHash || !*ppHash || !szOut || cbOut < 1) {
        VLIBC_LOG(LOG_ERR, "Bad Parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const VSPACE_LAYER_OPS *row = VEXOVSpaceImplFind(type);
    if (!row) {
        VLIBC_ERR(VSPACE_E_NO_LAYER_TYPE);
        vlibc::CopyOut(szLayerPath, szOut, cbOut);
        return -1;
    }
    char under[VSPACE_LAYER_PATH_SIZE];
    if (VEXOVSpaceImplUnderPathGet(type, *ppHash, under, sizeof under) != 0) {
        vlibc::CopyOut(szLayerPath, szOut, cbOut);
        return -1;
    }
    const VSPACE_LAYER_DEL_INPUT in{szLayerPath, pSpace, under};
    const int rc = row->pfnDelete ? row->pfnDelete(&in) : kAbsent;
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to delete [%s] of [%s]", row->name, pSpace->szSpacePath);
        if (rc == kAbsent) {
            VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
        }
        vlibc::CopyOut(szLayerPath, szOut, cbOut);
        return -1;
    }
    // Dropped only after the delete went through. The keys of higher layers stay, because
    // VEXOVSpaceImplLoadAbove needs them to bring those layers back.
    VLIBCSzHashRemoveKey(*ppHash, row->name);
    return vexovspace::CopyOutGiven(under, szOut, cbOut, kUnit, __LINE__) ? 0 : -1;
}
