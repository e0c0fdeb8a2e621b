// Creates or loads one layer of a space and records its device.
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Puts one layer on top of a given device, either by type or by a row the caller already holds.
// The row's operation writes the new device path into a local buffer, which then goes into the
// layer record under the row's name and out to the caller. Create and Load are told which
// operation to run; LoadOrCreate lets the row's parameter check choose.
VLIBC_UNIT("vspace_impl_create");

using vexovspace::kAbsent;

namespace {

// Gives the log a word for a pointer, so a null argument is never handed to %s.
const char *Shown(const void *p) { return p ? "Not NULL" : "NULL"; }

}  // namespace

extern "C" int VEXOVSpaceImplCreate(int type, const char *szUnderPath, SPACE_INFO *pSpace, void *pConf,
                                    VLIBC_SZHASH **ppHash, char *szOut, int cbOut) {
    if (!szUnderPath || !pSpace || !ppHash || !*ppHash || !szOut || cbOut < 1) {
        VLIBC_LOG(LOG_ERR, "Bad Parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const VSPACE_LAYER_OPS *row = VEXOVSpaceImplFind(type);
    if (!row) {
        VLIBC_ERR(VSPACE_E_NO_LAYER_TYPE);
        return -1;
    }
    char path[VSPACE_LAYER_PATH_SIZE];
    const int rc = vexovspace::CallBuild(row->pfnCreate, {szUnderPath, pSpace, pConf}, path);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create layer on device [%s] of space [%s], ret=%d", szUnderPath,
                  pSpace->szSpacePath, rc);
        // With kAbsent no operation ran that could have set an error, so it is set here. After
        // other failures the operation's own error is left in place.
        if (rc == kAbsent) {
            VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
        }
        return -1;
    }
    // The record is written first, so a szOut that is too small gives -1 with the layer already
    // recorded.
    if (!vexovspace::RecordLayer(ppHash, pSpace, row, path) ||
        !vexovspace::CopyOutGiven(path, szOut, cbOut, kUnit, __LINE__)) {
        return -1;
    }
    return 0;
}

// Unlike in Create, szOut may be null here: CopyOutGiven then skips the copy.
extern "C" int VEXOVSpaceImplLoad(int type, SPACE_INFO *pSpace, const char *szUnderPath, void *pConf,
                                  VLIBC_SZHASH **ppHash, char *szOut, int cbOut) {
    if (!pSpace || !szUnderPath || !ppHash || !*ppHash) {
        VLIBC_LOG(LOG_ERR, "Bad Parameters, space(%s), under(%s), hash(%s), hash content(%s)", Shown(pSpace),
                  Shown(szUnderPath), Shown(ppHash), Shown(ppHash ? *ppHash : nullptr));
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const VSPACE_LAYER_OPS *row = VEXOVSpaceImplFind(type);
    if (!row) {
        VLIBC_ERR(VSPACE_E_NO_LAYER_TYPE);
        return -1;
    }
    char path[VSPACE_LAYER_PATH_SIZE];
    const int rc = vexovspace::CallBuild(row->pfnLoad, {szUnderPath, pSpace, pConf}, path);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to load [%s] on [%s]", row->name, szUnderPath);
        if (rc == kAbsent) {
            VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
        }
        return -1;
    }
    if (!vexovspace::RecordLayer(ppHash, pSpace, row, path) ||
        !vexovspace::CopyOutGiven(path, szOut, cbOut, kUnit, __LINE__)) {
        return -1;
    }
    return 0;
}

// Loading is asked about first, and creating only if loading is not allowed; a load that fails
// does not fall back to creating. HA_ParamCheck, for one, ignores the action, so for a volume the
// HA row answers 1 to the load question and HA_Load runs.
extern "C" int VEXOVSpaceImplLoadOrCreate(const VSPACE_LAYER_OPS *pRow, const char *szUnderPath, SPACE_INFO *pSpace,
                                          void *pConfList, VLIBC_SZHASH **ppHash, char *szOut, int cbOut) {
    if (!pRow || !szUnderPath || !pSpace || !ppHash || !*ppHash) {
        VLIBC_LOG(LOG_ERR, "BAD PARAMETERS");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // A row without a support check counts as unsupported.
    if (!pRow->pfnIsSupport || !pRow->pfnIsSupport()) {
        return -1;
    }
    void *conf = nullptr;
    if (pRow->pfnConfSearch) {
        const VSPACE_LAYER_SEARCH_INPUT search{pSpace, pConfList};
        // The result is not looked at: conf stays null if nothing was found, and the check and the
        // operation below receive that null.
        pRow->pfnConfSearch(&search, &conf);
    }
    char path[VSPACE_LAYER_PATH_SIZE];
    if (vexovspace::ParamAllows(pRow, pSpace->spaceType, conf, VSPACE_ACTION_LOAD)) {
        if (vexovspace::CallBuild(pRow->pfnLoad, {szUnderPath, pSpace, conf}, path) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to load virtual space of space [%s]", pSpace->szSpacePath);
            return -1;
        }
    } else {
        if (!vexovspace::ParamAllows(pRow, pSpace->spaceType, conf, VSPACE_ACTION_CREATE)) {
            return -1;
        }
        const int rc = vexovspace::CallBuild(pRow->pfnCreate, {szUnderPath, pSpace, conf}, path);
        if (rc < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to create layer [%s] on device [%s] of space [%s], ret=%d", pRow->name,
                      szUnderPath, pSpace->szSpacePath, rc);
            return -1;
        }
    }
    // Here the copy comes first, so a buffer that is too small leaves the record as it was. Only
    // the row's own key is written, not REFERENCE or SPACE.
    if (!vexovspace::CopyOutGiven(path, szOut, cbOut, kUnit, __LINE__) ||
        VLIBCSzHashSetValue(ppHash, pRow->name, path) < 0) {
        return -1;
    }
    return 0;
}
