// The first free reuse id.
#include "vexo/space_unused.h"
#include "vlibc/szlist.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

// Fetches one unused reuse id through a list that VEXOSpacePathUnusedGet fills and copies it whole
// into the caller's buffer, failing if no id is found or it does not fit.
VLIBC_UNIT("space_reuse_id_get");

extern "C" int VEXOSpaceReuseIdGet(char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    VLIBC_SZLIST *list = VLIBCSzListAlloc(128);
    if (!list) {
        VLIBC_LOG(LOG_ERR, "Failed to allocate list, errno=%X", VLIBCErrGet());
        return -1;
    }
    // Captures the pointer by reference: the search below gets its address and may change it, and
    // the current list is the one to free.
    vlibc::ScopeExit freeList([&] { VLIBCSzListFree(list); });
    if (VEXOSpacePathUnusedGet(SPACE_UNUSED_REUSE_ID, 1, &list) < 0) {
        VLIBC_LOG(LOG_ERR, "failed to find RAID path");
        return -1;
    }
    const char *id = VLIBCSzListGet(list, 0);
    if (!id || !*id) {
        VLIBC_LOG(LOG_ERR, "failed to get unused ID from list");
        return -1;
    }
    // A cut id would be another space's.
    if (!vlibc::CopyOut(id, szBuf, cbBuf)) {
        VLIBC_LOG(LOG_ERR, "buffer too small for '%s'", id);
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}
