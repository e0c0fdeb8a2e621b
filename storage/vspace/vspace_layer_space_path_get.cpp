// The space a layer device is stacked on.
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Searches the entries for one with a pair whose value equals the device path and copies out the
// SPACE value of that entry.
VLIBC_UNIT("vspace_layer_space_path_get");

extern "C" int VEXOVSpaceLayerSpacePathGet(const char *szDevPath, char *szBuf, int cbBuf) try {
    if (!szDevPath || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int rc = -1;
    int code = VLIBC_E_NOOBJ;
    const int walk = vexovspace::ForEachEntry([&](const std::string &entry, VLIBC_SZHASH **ppHash) {
        VSPACE_LAYER_NODE *nodes = nullptr;
        if (VEXOVSpaceLayerEntryParse(entry.c_str(), ppHash, &nodes) != 0) {
            // A bad line is skipped here and the search goes on; the failed parse handed out no
            // nodes to free.
            VLIBC_LOG(LOG_ERR, "failed to parse config entry: [%s] [0x%04X %s:%d]", entry.c_str(), VLIBC_ERR_ARGS);
            return true;
        }
        bool named = false;
        for (const VSPACE_LAYER_NODE *n = nodes; n && !named; n = n->pNext) {
            // The pair's name is not looked at, so the path in SPACE or REFERENCE finds the entry
            // as well as a layer's path.
            named = strcmp(n->szValue, szDevPath) == 0;
        }
        VEXOVSpaceLayerNodeListFree(&nodes);
        // This value lies in the hash, so it outlives the nodes freed above.
        const char *space = VLIBCSzHashGetValue(*ppHash, "SPACE");
        if (!named || !space) {
            return true;
        }
        if (vlibc::CopyOut(space, szBuf, cbBuf)) {
            rc = 0;
        } else {
            code = VLIBC_E_BUFFER;
        }
        return false;
    });
    if (walk != 0) {
        VLIBC_ERR(walk);
        return -1;
    }
    if (rc != 0) {
        VLIBC_ERR(code);
    }
    return rc;
} VLIBC_CATCH_ALL(-1)
