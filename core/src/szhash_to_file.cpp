#include <stdio.h>

#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc_internal.h"

VLIBC_UNIT("szhash_to_file");

extern "C" int VLIBCSzHash2File(FILE *fp, const char *szSection, const VLIBC_SZHASH *pHash, const char *szFormat) {
    if (!fp) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!szFormat) {
        szFormat = "%s=%s\n";
    } else if (!VLIBCFileCheckFormat(szFormat)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (szSection && fprintf(fp, "[%s]\n", szSection) < 0) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    if (!pHash) {
        return 0;
    }
    for (int i = 0; i < pHash->nSlot; ++i) {
        const VLIBC_SZHASH_SLOT &s = pHash->slots[i];
        if (!s.szKey) {
            continue;
        }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The format has passed the check: two "%s" and no other conversion.
        int rc = fprintf(fp, szFormat, s.szKey, s.szValue);
#pragma GCC diagnostic pop
        if (rc < 0) {
            VLIBC_ERR(VLIBC_E_WRITE);
            return -1;
        }
    }
    return 0;
}
