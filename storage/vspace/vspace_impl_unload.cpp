// Takes layers of a space down and drops them from the record.
#include <string>

#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Takes layers down without deleting them and removes their keys from the record in memory; saving
// that record is left to the caller. One function unloads by type, one takes a row and asks its
// parameter check first, and one clears the whole stack from the top by calling the first for each
// recorded layer.
VLIBC_UNIT("vspace_impl_unload");

extern "C" int VEXOVSpaceImplUnload(int type, const char *szLayerPath, SPACE_INFO *pSpace, VLIBC_SZHASH **ppHash,
                                    char *szOut, int cbOut) {
    // szOut may be null, but cbOut must be at least 1 even then.
    if (!szLayerPath || !pSpace || !ppHash || !*ppHash || cbOut < 1) {
        VLIBC_LOG(LOG_ERR, "Bad Parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const VSPACE_LAYER_OPS *row = VEXOVSpaceImplFind(type);
    if (!row) {
        VLIBC_ERR(VSPACE_E_NO_LAYER_TYPE);
        if (szOut) {
            vlibc::CopyOut(szLayerPath, szOut, cbOut);
        }
        return -1;
    }
    char under[VSPACE_LAYER_PATH_SIZE];
    if (VEXOVSpaceImplUnderPathGet(type, *ppHash, under, sizeof under) != 0) {
        return -1;
    }
    if (vexovspace::CallUnload(row, {szLayerPath, pSpace}, kUnit, __LINE__) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to unload [%s] of [%s]", row->name, pSpace->szSpacePath);
        return -1;
    }
    // The key goes only after the unload succeeded, so a layer that is still up stays in the
    // record.
    VLIBCSzHashRemoveKey(*ppHash, row->name);
    return vexovspace::CopyOutGiven(under, szOut, cbOut, kUnit, __LINE__) ? 0 : -1;
}

extern "C" int VEXOVSpaceImplUnloadChecked(const VSPACE_LAYER_OPS *pRow, const char *szLayerPath, SPACE_INFO *pSpace,
                                           VLIBC_SZHASH *pHash) {
    if (!pRow || !szLayerPath || !pSpace || !pHash) {
        VLIBC_LOG(LOG_ERR, "Bad Parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // No configuration is passed, and a row without a parameter check is refused.
    if (!vexovspace::ParamAllows(pRow, pSpace->spaceType, nullptr, VSPACE_ACTION_UNLOAD)) {
        // Set before the log call, because VLIBC_ERR_ARGS prints the current error.
        VLIBC_ERR(VLIBC_E_ACCESS);
        VLIBC_LOG(LOG_ERR, "Not allow to to unload [%s] on [%s] [0x%04X %s:%d]", pRow->name, pSpace->szSpacePath,
                  VLIBC_ERR_ARGS);
        return -1;
    }
    if (vexovspace::CallUnload(pRow, {szLayerPath, pSpace}, kUnit, __LINE__) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to unload [%s] of [%s]", pRow->name, pSpace->szSpacePath);
        return -1;
    }
    VLIBCSzHashRemoveKey(pHash, pRow->name);
    return 0;
}

// With SPACE=/dev/s, a lower layer on /dev/l1 and an upper one on /dev/l2, the first pass leaves
// /dev/l1 and the second /dev/s, and the mask holds both type bits. With no layers, szOut gets the
// space path and the mask is 0.
extern "C" int VEXOVSpaceImplUnloadAll(SPACE_INFO *pSpace, VLIBC_SZHASH **ppHash, char *szOut, int cbOut,
                                       int *pMask) {
    if (!pSpace || !ppHash || !*ppHash) {
        VLIBC_LOG(LOG_ERR, "Bad Parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const VSPACE_LAYER_OPS *table = vexovspace::LayerTable();
    std::string left = pSpace->szSpacePath;
    int mask = 0;
    for (const VSPACE_LAYER_OPS *row = vexovspace::TableEnd(table); row-- != table;) {
        const char *value = VLIBCSzHashGetValue(*ppHash, row->name);
        if (!value || !*value) {
            continue;
        }
        const std::string layer = value;  // the record changes below
        char under[VSPACE_LAYER_PATH_SIZE];
        if (VEXOVSpaceImplUnload(row->type, layer.c_str(), pSpace, ppHash, under, sizeof under) != 0) {
            // The layer that would not go is now the top one, so its path is handed out. *pMask is
            // not written on this way out, though the layers above are already down and gone from
            // the record.
            vexovspace::CopyOutGiven(layer, szOut, cbOut, kUnit, __LINE__);
            VLIBC_LOG(LOG_ERR, "Failed to unload layer [%s] of flashcache on [%s] of space [%s]", row->name,
                      layer.c_str(), pSpace->szSpacePath);
            return -1;
        }
        left = under;
        mask |= row->type;
    }
    if (pMask) {
        *pMask = mask;
    }
    return vexovspace::CopyOutGiven(left, szOut, cbOut, kUnit, __LINE__) ? 0 : -1;
}
