// Deleting all records of a key.
#include "bdb_internal.h"
#include "vlibc_internal.h"

// Removes a key with its duplicates, turning the db library's three-way result into 0, or -1 with
// an error code set.
VLIBC_UNIT("bdb_delete");

using namespace vlibc::bdb;

extern "C" int VLIBCBdbDelete(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey) {
    if (!pBdb || !pKey || cbKey == 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    DB *db = Db(pBdb);
    DBT key{const_cast<void *>(pKey), cbKey};
    int rc = db->del(db, &key, 0);
    if (rc < 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, db->del failed.", e);
        VLIBC_ERR(ErrnoCode(e, VLIBC_E_BDB_DEL, true));
        return -1;
    }
    // A positive result means no record had the key, so deleting twice fails the second time.
    if (rc > 0) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    return 0;
}
