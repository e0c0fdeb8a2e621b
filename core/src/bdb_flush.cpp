// Writing the records a handle holds in its cache to the file.
#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_flush");

using namespace vlibc::bdb;

extern "C" int VLIBCBdbFlush(VLIBC_BDB *pBdb) {
    if (!pBdb) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    DB *db = Db(pBdb);
    // Other handles read the file through the page cache: no wait for the disk.
    VLIBCBdbScratchBegin();
    const int rc = db->sync(db, 0);
    const int e = errno;
    VLIBCBdbScratchEnd();
    if (rc != 0) {
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, db->sync failed.", e);
        VLIBC_ERR(ErrnoCode(e, VLIBC_E_WRITE, true));
        return -1;
    }
    return 0;
}
