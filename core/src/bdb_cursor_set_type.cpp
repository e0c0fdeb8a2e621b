// Choosing the step of the next cursor read.
#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_cursor_set_type");

extern "C" int VLIBCBdbCursorSetType(VLIBC_BDB *pBdb, int type) {
    if (!pBdb || type < VLIBC_BDB_CURSOR_CURRENT || type > VLIBC_BDB_CURSOR_PREV) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    pBdb->cursorType = type;
    return 0;
}
