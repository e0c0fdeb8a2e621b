// Carries a size change or a change of reference path or RAID UUID through
// the layers of a space.
#include <string>

#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Carries a change through the layer table from the bottom row up, touching the rows whose type
// bit is in the mask and which have the operation. A size change stops at the first failure,
// because a layer is resized on top of the device below it. A reference change tries the remaining
// rows whatever happens to one of them. The stage check stands apart: it compares two numbers and
// keeps its state in two flags owned by the caller.
VLIBC_UNIT("vspace_impl_all");

extern "C" int VEXOVSpaceImplSizeUpdateAll(SPACE_INFO *pSpace, int mask, const VLIBC_SZHASH *pHash, char *szOut,
                                           int cbOut) {
    if (!pSpace || !pHash) {
        VLIBC_LOG(LOG_ERR, "Bad Parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // If no row matches the mask, the caller gets the space's own path back; otherwise the path of
    // the highest layer resized.
    std::string last = pSpace->szSpacePath;
    for (const VSPACE_LAYER_OPS *row = vexovspace::LayerTable(); row->type; ++row) {
        if (!(row->type & mask) || !row->pfnSizeUpdate) {
            continue;
        }
        char under[VSPACE_LAYER_PATH_SIZE];
        if (VEXOVSpaceImplUnderPathGet(row->type, pHash, under, sizeof under) != 0) {
            return -1;
        }
        const VSPACE_LAYER_SIZE_INPUT in{pSpace, under};
        if (row->pfnSizeUpdate(&in) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to online resize of flashcache on %s of space [%s]", under,
                      pSpace->szReferencePath);
            return -1;
        }
        const char *value = VLIBCSzHashGetValue(pHash, row->name);
        if (!value) {
            VLIBC_LOG(LOG_ERR, "vspace [%s] is not alive in space [%s]", row->name, pSpace->szReferencePath);
            VLIBC_ERR(VLIBC_E_NOTFOUND);
            return -1;
        }
        last = value;
    }
    return vexovspace::CopyOutGiven(last, szOut, cbOut, kUnit, __LINE__) ? 0 : -1;
}

extern "C" int VEXOVSpaceImplReferenceChangeAll(SPACE_INFO *pSpace, int flags, const char *szNewReferencePath,
                                                const char *szOldRaidUuid, const char *szNewRaidUuid, int mask) {
    for (const VSPACE_LAYER_OPS *row = vexovspace::LayerTable(); row->type; ++row) {
        if (!(row->type & mask) || !row->pfnReferenceChange) {
            continue;
        }
        const VSPACE_LAYER_CHANGE_INPUT in{flags, pSpace, szOldRaidUuid, szNewRaidUuid, szNewReferencePath};
        const int rc = row->pfnReferenceChange(&in);
        // kAbsent passes without a log entry. Other failures are logged and the loop goes on, so
        // the 0 at the end does not tell that the layers took the change.
        if (rc < 0 && rc != vexovspace::kAbsent) {
            VLIBC_LOG(LOG_ERR, "Failed to change on vspace [%s] of space [%s]", row->name,
                      pSpace ? pSpace->szReferencePath : "");
        }
    }
    return 0;
}

// The flags are only ever set here, so the caller clears them before a run. Take b = 2 and a
// running through 1, 2, 4. Stage 1 returns 1, 0, 1: only the match gives 0. Stage 2 returns 0, 0,
// 1: 0 up to and including the match. Stage 3 returns 0, 1, 0, and *pAfter becomes 1 at the 4, the
// first value past the match.
extern "C" int VEXOVSpaceImplStageCheck(int stage, int a, int b, int *pFound, int *pAfter) {
    if (!pFound || !pAfter) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    switch (stage) {
    case 1:
        if (a != b) {
            return 1;
        }
        *pFound = 1;
        *pAfter = 1;
        return 0;
    case 2:
        if (*pFound == 1) {
            return 1;
        }
        if (a == b) {
            *pFound = 1;
        }
        return 0;
    case 3:
        if (a == b) {
            *pFound = 1;
            return 1;
        }
        if (*pFound) {
            *pAfter = 1;
        }
        return 0;
    case 4:
        VLIBC_LOG(LOG_ERR, "Unknown stage");
        return 0;
    default:
        return 0;
    }
}
