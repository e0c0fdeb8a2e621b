// Reading the value of a key.
#include "bdb_internal.h"
#include "vlibc_internal.h"

// Finds a key's stored value and hands the caller an unscrambled heap copy. Lookup only lends a
// pointer into the db library's memory, so the copy is made before another call on the handle.
VLIBC_UNIT("bdb_get");

using namespace vlibc::bdb;

int vlibc::bdb::Lookup(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, DBT *pData) {
    DB *db = Db(pBdb);
    DBT key{const_cast<void *>(pKey), cbKey};
    *pData = DBT{};
    int rc = db->get(db, &key, pData, 0);
    if (rc < 0) {
        int e = errno;
        VLIBC_LOG(LOG_ERR, "errno=%d/%m, db->get failed.", e);
        VLIBC_ERR(ErrnoCode(e, VLIBC_E_BDB_GET, false));
        return -1;
    }
    if (rc > 0) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        return -1;
    }
    return 0;
}

extern "C" int VLIBCBdbGet(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, void **ppData, size_t *pcbData) try {
    if (!pBdb || !pKey || !ppData || !pcbData || cbKey == 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    DBT data;
    if (Lookup(pBdb, pKey, cbKey, &data) != 0) {
        return -1;
    }
    // An empty value still succeeds: *ppData gets a buffer of at least one byte while *pcbData
    // becomes 0.
    Delivery d = Deliver(data, true, ppData, pcbData);
    if (d == Delivery::kNoRoom) {
        VLIBC_LOG(LOG_ERR, "VLIBCCheckAndRealloc failed. vexoerr=0x%04X", VLIBCErrGet());
    }
    return d == Delivery::kDone ? 0 : -1;
} VLIBC_CATCH_ALL(-1)
