// Removing every layer of a space, and its line.
#include <string>
#include <vector>

#include "vexo/vspace.h"
#include "vexo/vspace_change.h"
#include "vspace_change_internal.h"
#include "vspace_internal.h"
#include "vlibc/impl/unit.h"

// Tears a space down layer by layer from the top of the table, then removes its saved line. The
// loop leaves the record alone and only collects the names of the deleted layers. If a layer
// fails, ForgetDeleted takes those names out of the record and saves the rest; if all succeed, the
// whole line goes and the caller gets the bare space device.
VLIBC_UNIT("vspace_delete_all");

namespace {

// After a layer failed: the line keeps the layers still there and no longer
// names those already deleted, so a second try starts where this one stopped.
void ForgetDeleted(vexovspace::WorkingSet &ws, const std::vector<const char *> &deleted) {
    const char *key = ws.LineKey();
    // With nothing deleted the saved line is still right, and without a key there is no line to
    // write.
    if (deleted.empty() || !key) {
        return;
    }
    const std::string lineKey = key;  // the hash changes below
    for (const char *name : deleted) {
        VLIBCSzHashRemoveKey(ws.hash(), name);
    }
    if (VEXOVSpaceLayerSet(lineKey.c_str(), ws.hash()) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to update the layers left of space [%s] " VLIBC_ERR_FMT,
                  VLIBCSzHashGetValue(ws.hash(), "SPACE"), VLIBC_ERR_ARGS);
    }
}

}  // namespace

// The string and the vector can throw, so the body is a function try block that ends in
// VLIBC_CATCH_ALL(-1).
extern "C" int VEXOVSpaceDeleteAll(SPACE_INFO *pSpace, char *szOut, int cbOut) try {
    if (!pSpace) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vexovspace::WorkingSet ws;
    if (ws.Get(pSpace) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get space info " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    const VSPACE_LAYER_OPS *rows = vexovspace::LayerTable();
    std::vector<const char *> deleted;
    // The test compares before it steps down, so the body sees the last row first and the bottom
    // row last. An upper layer has to go before the one it sits on.
    for (const VSPACE_LAYER_OPS *row = vexovspace::TableEnd(rows); row-- != rows;) {
        const char *value = VLIBCSzHashGetValue(ws.hash(), row->name);
        if (!value || !*value) {
            continue;
        }
        const std::string layer = value;
        char under[VSPACE_LAYER_PATH_SIZE] = "";
        if (VEXOVSpaceImplUnderPathGet(row->type, ws.hash(), under, sizeof under) < 0) {
            VLIBC_LOG(LOG_ERR, "Fail to get under dev path");
            under[0] = '\0';
        }
        const VSPACE_LAYER_DEL_INPUT input{layer.c_str(), pSpace, under};
        // A recorded layer whose row has no delete operation stops the run just like a failed
        // delete.
        if (!row->pfnDelete || row->pfnDelete(&input) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to delete [%s]", row->name);
            ForgetDeleted(ws, deleted);
            return -1;
        }
        deleted.push_back(row->name);
    }
    if (const char *key = ws.LineKey(); key && VEXOVSpaceLayerDelete(key, 1) < 0) {
        VLIBC_ERR(VSPACE_E_LAYER_STEP);
        return -1;
    }
    const char *space = VLIBCSzHashGetValue(ws.hash(), "SPACE");
    return vexovspace::CopyOutGiven(space ? space : "", szOut, cbOut, kUnit, __LINE__) ? 0 : -1;
}
VLIBC_CATCH_ALL(-1)
