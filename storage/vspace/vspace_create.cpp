// Adding one layer to a space.
#include "vexo/vspace.h"
#include "vexo/vspace_change.h"
#include "vspace_change_internal.h"
#include "vlibc/impl/unit.h"

// Inserts a layer into a space's stack: the layers above its place are unloaded, the new layer is
// created on the path that leaves, the record is saved, and the upper layers are loaded again.
// Failures up to the unload return at once; later ones still go through the reload.
VLIBC_UNIT("vspace_create");

extern "C" int VEXOVSpaceCreate(SPACE_INFO *pSpace, int type, void *pConf, char *szOut, int cbOut) {
    if (!pSpace) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexovspace::WorkingSet ws;
    if (ws.Get(pSpace) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get space info " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    if (VEXOVSpaceCanDo(pSpace, VSPACE_ACTION_CREATE, type, nullptr) != 1) {
        return -1;
    }
    char under[VSPACE_LAYER_PATH_SIZE] = "";
    if (VEXOVSpaceImplUnloadAbove(ws.uuid(), pSpace, type, ws.hash(), 1, under, sizeof under) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to unload top layer of space type [%X] of space [%s]", type, pSpace->szSpacePath);
        VLIBC_ERR(VSPACE_E_LAYER_STEP);
        return -1;
    }
    // From here on the layers taken down come back, whatever happens.
    void *list = nullptr;
    if (!pConf) {
        list = VEXOVSpaceImplConfGet(type);
        const VSPACE_LAYER_SEARCH_INPUT search{pSpace, list};
        pConf = VEXOVSpaceImplConfSearch(type, &search);
    }
    int ret = 0;
    char top[VSPACE_LAYER_PATH_SIZE] = "";
    if (VEXOVSpaceImplCreate(type, under, pSpace, pConf, ws.hashAddr(), top, sizeof top) < 0) {
        // The new layer is missing, so the upper ones are reloaded straight onto the path the
        // unload gave.
        snprintf(top, sizeof top, "%s", under);
        VLIBC_ERR(VSPACE_E_LAYER_STEP);
        ret = -1;
    } else if (VEXOVSpaceLayerSet(ws.uuid(), ws.hash()) < 0) {
        VLIBC_ERR(VSPACE_E_LAYER_STEP);
        ret = -1;
    }
    // A failed reload is logged but does not change ret, which tells only about the new layer and
    // its record.
    if (VEXOVSpaceImplLoadAbove(type, top, ws.uuid(), pSpace, ws.hash(), szOut, cbOut) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to reload layer for [%X] on device [%s] of space [%s]", type, top,
                  pSpace->szSpacePath);
    }
    if (ret == 0 && VEXOVSpaceImplSpaceInfoFill(ws.hash(), pSpace) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to check space info of [%s]", pSpace->szReferencePath);
    }
    // Freed only now because pConf may have been found in this list; list stays null when the
    // caller gave pConf.
    VEXOVSpaceImplConfFree(type, list);
    return ret;
}
