// Refusing a share to everybody while its data is rebuilt.
#include "share_internal.h"
#include "vexo/service.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_block");

namespace vexoshare {

void DumpedFlush(VEXO_SHARE_DB *pDb) {
    if (VLIBCBdbFlush(pDb->pBdb) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to flush the share database" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
    }
}

}  // namespace vexoshare

extern "C" int VEXOShareBlock(VEXO_SHARE_DB *pDb, VEXO_SHARE *pShare, const char *szCurName) try {
    if (!pDb || !pShare) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    pShare->status |= VEXO_SHARE_STATUS_FORBIDDEN;
    if (VEXOShareDBSet(pDb, szCurName, pShare) != 0 || VEXOShareDBDump(pDb) != 0) {
        return -1;
    }
    vexoshare::DumpedFlush(pDb);
    // The file services take up the refusal before the data moves.
    sleep(1);
    VEXOServiceFileServReload();
    return 0;
}
VLIBC_CATCH_ALL(-1)
