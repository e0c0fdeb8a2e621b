// Reading the start of the value of a key.
#include <algorithm>

#include "bdb_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("bdb_get_head");

using namespace vlibc::bdb;

extern "C" int VLIBCBdbGetHead(VLIBC_BDB *pBdb, const void *pKey, size_t cbKey, void *pBuf, size_t cbBuf,
                               size_t *pcbValue) try {
    if (!pBdb || !pKey || cbKey == 0 || !pcbValue || (cbBuf > 0 && !pBuf)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    DBT data;
    if (Lookup(pBdb, pKey, cbKey, &data) != 0) {
        return -1;
    }
    // Each byte unscrambles by its own position: the head needs none of the rest.
    const size_t n = std::min(cbBuf, data.size);
    if (n > 0 && !Scramble(data.data, n, pBuf)) {
        return -1;
    }
    *pcbValue = data.size;
    return 0;
} VLIBC_CATCH_ALL(-1)
