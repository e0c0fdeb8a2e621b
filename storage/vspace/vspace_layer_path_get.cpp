// The device path of one layer of one space.
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Walks the status file to the first line whose REFERENCE, or SPACE when no reference is given,
// equals the wanted path, and copies out that line's value for the layer type. The callback
// reports through rc and code, and the error is recorded once the walk is over. No matching line
// leaves VLIBC_E_NOOBJ.
VLIBC_UNIT("vspace_layer_path_get");

extern "C" int VEXOVSpaceLayerPathGet(int type, const VSPACE_PATH_QUERY *pQuery, char *szBuf, int cbBuf) try {
    const VSPACE_LAYER_OPS *row = vexovspace::RowOf(type);
    if (!row) {
        VLIBC_LOG(LOG_ERR, "Unknown vspace type: %d ", type);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!pQuery || (!pQuery->szReferencePath && !pQuery->szSpacePath) || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *matchKey = pQuery->szReferencePath ? "REFERENCE" : "SPACE";
    const char *want = pQuery->szReferencePath ? pQuery->szReferencePath : pQuery->szSpacePath;
    int rc = -1;
    int code = VLIBC_E_NOOBJ;
    const int walk = vexovspace::ForEachEntry([&](const std::string &entry, VLIBC_SZHASH **ppHash) {
        // A line that cannot be parsed ends the search with an error, even if a later line would
        // match.
        if (VEXOVSpaceLayerEntryParse(entry.c_str(), ppHash, nullptr) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to parse config entry: [%s] [0x%04X %s:%d]", entry.c_str(), VLIBC_ERR_ARGS);
            code = VLIBC_E_CHILD;
            return false;
        }
        const char *key = VLIBCSzHashGetValue(*ppHash, matchKey);
        if (!key || strcmp(key, want) != 0) {
            return true;
        }
        // The first match decides: without this layer it gives VLIBC_E_NOTFOUND and later lines
        // are not tried.
        const char *value = VLIBCSzHashGetValue(*ppHash, row->name);
        if (!value) {
            code = VLIBC_E_NOTFOUND;
        } else if (!vlibc::CopyOut(value, szBuf, cbBuf)) {
            code = VLIBC_E_BUFFER;
        } else {
            rc = 0;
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
