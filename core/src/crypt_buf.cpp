// The byte scrambler with the string table set, rebuilt at every call.
#include <string.h>

#include "crypt_internal.h"
#include "vlibc/crypt.h"
#include "vlibc_internal.h"

VLIBC_UNIT("crypt_buf");

extern "C" int VEXOBufCrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut) {
    if (!pIn || !pOut || !pcbOut || cbIn < 0) {
        syslog(LOG_ERR, "%s %s(%d): wrong parameters", kUnit, __func__, __LINE__);
        return -1;
    }
    if (*pcbOut < cbIn) {
        syslog(LOG_ERR, "%s %s(%d): iLen is not enough!!", kUnit, __func__, __LINE__);
        return -1;
    }
    memset(pOut, 0, static_cast<size_t>(*pcbOut));
    vlibc::ScrambleTables tables;
    if (!vlibc::ScrambleTablesBuild(vlibc::ScrambleSet::kString, &tables)) {
        return -1;
    }
    vlibc::ScrambleTransform(tables, static_cast<const uint8_t *>(pIn), static_cast<size_t>(cbIn),
                             static_cast<uint8_t *>(pOut));
    *pcbOut = cbIn;
    return 0;
}

extern "C" int VEXOBufEncrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut) {
    return VEXOBufCrypt(pIn, cbIn, pOut, pcbOut);
}

extern "C" int VEXOBufDecrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut) {
    return VEXOBufCrypt(pIn, cbIn, pOut, pcbOut);
}
