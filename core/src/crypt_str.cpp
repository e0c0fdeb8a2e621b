// The byte scrambler over a NUL-terminated text.
#include <string.h>

#include "vlibc/crypt.h"
#include "vlibc_internal.h"

VLIBC_UNIT("crypt_str");

extern "C" int VEXOStrCrypt(const char *szIn, void *pOut, int cbOut) {
    if (!szIn || !pOut) {
        syslog(LOG_ERR, "%s %s(%d): wrong parameters", kUnit, __func__, __LINE__);
        return -1;
    }
    size_t len = strlen(szIn);
    // One byte must stay free for the closing NUL: 5 characters need cbOut of at least 6.
    if (cbOut < 0 || len >= static_cast<size_t>(cbOut)) {
        syslog(LOG_ERR, "%s %s(%d): iLen is not enough!!", kUnit, __func__, __LINE__);
        return -1;
    }
    // Passing the whole size gets the rest of pOut zeroed. The length written back stays in this
    // local.
    int size = cbOut;
    return VEXOBufCrypt(szIn, static_cast<int>(len), pOut, &size);
}
