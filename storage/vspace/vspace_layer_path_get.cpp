// The device path of one layer of one space.
#include "vlibc_internal.h"
#include "vspace_internal.h"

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
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(1024);
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    if (!hash) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    vexovspace::LayerLock lock;
    vlibc::UniqueFile fp(VEXOVSpaceLayerOpen(lock.addr(), "r"));
    if (!fp) {
        VLIBC_ERR(VLIBC_E_SYSTEM2);
        return -1;
    }
    int rc = -1;
    int code = VLIBC_E_NOOBJ;
    std::string entry;
    vexovspace::ForEachLine(fp.get(), [&](std::string_view line) {
        if (!vexovspace::CutEntry(line, entry)) {
            return true;
        }
        VLIBCSzHashClear(hash);
        if (VEXOVSpaceLayerEntryParse(entry.c_str(), &hash, nullptr) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to parse config entry: [%s] [0x%04X %s:%d]", entry.c_str(), VLIBC_ERR_ARGS);
            code = VLIBC_E_CHILD;
            return false;
        }
        const char *key = VLIBCSzHashGetValue(hash, matchKey);
        if (!key || strcmp(key, want) != 0) {
            return true;
        }
        const char *value = VLIBCSzHashGetValue(hash, row->name);
        if (!value) {
            code = VLIBC_E_NOTFOUND;
        } else if (!vlibc::CopyOut(value, szBuf, cbBuf)) {
            code = VLIBC_E_BUFFER;
        } else {
            rc = 0;
        }
        return false;
    });
    VEXOVSpaceLayerClose(fp.release(), lock.addr());
    if (rc != 0) {
        VLIBC_ERR(code);
    }
    return rc;
} VLIBC_CATCH_ALL(-1)
