// Closing a key/value database file.
#include <stdlib.h>

#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_close");

using namespace vlibc::bdb;

namespace {

int CloseCode(int e) { return e == EROFS ? VLIBC_E_BDB_READONLY : ErrnoCode(e, 0, true); }

}  // namespace

extern "C" int VLIBCBdbClose(VLIBC_BDB *pBdb) {
    if (!pBdb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueMalloc<VLIBC_BDB> h(pBdb);
    DB *db = Db(pBdb);
    int rc = 0;
    // The records written since the open reach the file here: a failed flush
    // is a failed close, and the close still runs to release the handle.
    if (db->sync(db, 0) != 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, db->sync failed.", e);
        if (int code = CloseCode(e)) {
            VLIBC_ERR(code);
        }
        rc = -1;
    }
    if (db->close(db) != 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, db->close failed.", e);
        if (int code = CloseCode(e)) {
            VLIBC_ERR(code);
        }
        rc = -1;
    }
    return rc;
}
