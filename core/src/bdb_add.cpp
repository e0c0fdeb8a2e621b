// Storing a key that is not there yet.
#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_add");

extern "C" int VLIBCBdbAdd(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, const void *pData, size_t cbData) try {
    return vlibc::bdb::Put(pBdb, pKey, cbKey, pData, cbData, true);
} VLIBC_CATCH_ALL(-1)
