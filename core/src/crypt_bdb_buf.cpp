// The byte scrambler with the database table set, built once per process.
#include <string.h>

#include "crypt_internal.h"
#include "vlibc/crypt.h"
#include "vlibc_internal.h"

VLIBC_UNIT("crypt_bdb_buf");

extern "C" int VEXOBdbBufCrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut) {
    static vlibc::ScrambleTables tables;
    static bool built = false;
    if (!pIn || !pOut || !pcbOut || cbIn < 0) {
        syslog(LOG_ERR, "%s %s(%d): wrong parameters", kUnit, __func__, __LINE__);
        return -1;
    }
    if (*pcbOut < cbIn) {
        syslog(LOG_ERR, "%s %s(%d): iLen is not enough!!", kUnit, __func__, __LINE__);
        return -1;
    }
    memset(pOut, 0, static_cast<size_t>(*pcbOut));
    if (!built) {
        if (!vlibc::ScrambleTablesBuild(vlibc::ScrambleSet::kDatabase, &tables)) {
            return -1;
        }
        built = true;
    }
    vlibc::ScrambleTransform(tables, static_cast<const uint8_t *>(pIn), static_cast<size_t>(cbIn),
                             static_cast<uint8_t *>(pOut));
    *pcbOut = cbIn;
    return 0;
}
