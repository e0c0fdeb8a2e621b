// Removing one layer from a space.
#include "vexo/vspace.h"
#include "vexo/vspace_change.h"
#include "vspace_change_internal.h"
#include "vlibc/impl/unit.h"

// Deletes one layer out of the middle of a space's stack. The layers above it are taken down
// first, then the layer itself goes, the space's saved line is brought up to date, and the upper
// layers come back on whatever device is now below them. The ws hash carries the state between
// these steps: unloading leaves the upper layers' keys in it, and the reload reads them to know
// what to bring back.
VLIBC_UNIT("vspace_delete");

extern "C" int VEXOVSpaceDelete(SPACE_INFO *pSpace, int type, char *szOut, int cbOut) {
    if (!pSpace) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexovspace::WorkingSet ws;
    if (ws.Get(pSpace) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get space info " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    if (VEXOVSpaceCanDo(pSpace, VSPACE_ACTION_DELETE, type, nullptr) != 1) {
        return -1;
    }
    char layer[VSPACE_LAYER_PATH_SIZE] = "";
    // Mode 2 makes layer the recorded device of this type, or the space path if the record has
    // none.
    if (VEXOVSpaceImplUnloadAbove(ws.uuid(), pSpace, type, ws.hash(), 2, layer, sizeof layer) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to unload top layer of space type [%X] of space [%s]", type, pSpace->szSpacePath);
        VLIBC_ERR(VSPACE_E_LAYER_STEP);
        return -1;
    }
    int ret = 0;
    char under[VSPACE_LAYER_PATH_SIZE] = "";
    if (VEXOVSpaceImplDelete(type, layer, pSpace, ws.hashAddr(), under, sizeof under) < 0) {
        // The layer was not removed, so the upper layers must go back on its own device, not on
        // the one below it.
        snprintf(under, sizeof under, "%s", layer);
        VLIBC_ERR(VSPACE_E_LAYER_STEP);
        ret = -1;
    } else {
        int written;
        if (ws.UuidEmpty()) {
            // Without a UUID the space's line goes whole.
            const char *key = VLIBCSzHashGetValue(ws.hash(), "UUID");
            written = key ? VEXOVSpaceLayerDelete(key, 1) : 0;
        } else {
            written = VEXOVSpaceLayerSet(ws.uuid(), ws.hash());
        }
        if (written < 0) {
            VLIBC_ERR(VSPACE_E_LAYER_STEP);
            ret = -1;
        }
    }
    // This runs after a failed delete or save too, since the upper layers are down by now in
    // either case.
    if (VEXOVSpaceImplLoadAbove(type, under, ws.uuid(), pSpace, ws.hash(), szOut, cbOut) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to reload layer for [%X] on device [%s] of space [%s]", type, under,
                  pSpace->szSpacePath);
    }
    return ret;
}
