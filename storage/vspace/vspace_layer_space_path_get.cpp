// The space a layer device is stacked on.
#include "vlibc_internal.h"
#include "vspace_internal.h"

VLIBC_UNIT("vspace_layer_space_path_get");

extern "C" int VEXOVSpaceLayerSpacePathGet(const char *szDevPath, char *szBuf, int cbBuf) try {
    if (!szDevPath || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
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
        VSPACE_LAYER_NODE *nodes = nullptr;
        VLIBCSzHashClear(hash);
        if (VEXOVSpaceLayerEntryParse(entry.c_str(), &hash, &nodes) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to parse config entry: [%s] [0x%04X %s:%d]", entry.c_str(), VLIBC_ERR_ARGS);
            return true;
        }
        bool named = false;
        for (const VSPACE_LAYER_NODE *n = nodes; n && !named; n = n->pNext) {
            named = strcmp(n->szValue, szDevPath) == 0;
        }
        VEXOVSpaceLayerNodeListFree(&nodes);
        const char *space = VLIBCSzHashGetValue(hash, "SPACE");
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
    VEXOVSpaceLayerClose(fp.release(), lock.addr());
    if (rc != 0) {
        VLIBC_ERR(code);
    }
    return rc;
} VLIBC_CATCH_ALL(-1)
