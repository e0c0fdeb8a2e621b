/*
 * Copies the first line of the revision entry into the caller's buffer and trims it. An entry that
 * cannot be opened is an error, an empty one is not.
 */
#include <stdio.h>
#include <string.h>

#include "vexo/hw.h"
#include "vlibc/str.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("external_hw_revision_get");

// The trimmed revision text; an empty entry is the first revision.
extern "C" int VEXOHWRevisionGet(char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0) {
        VLIBC_LOG(LOG_ERR, "parameter error.");
        return -1;
    }
    vlibc::UniqueFile fp(fopen(VEXO_HW_REVISION_PATH, "re"));  // path-ok: /proc
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "can't open %s.", VEXO_HW_REVISION_PATH);
        return -1;
    }
    // fgets leaves the buffer untouched at end of file; the zeroing makes an empty entry come out
    // as "".
    memset(szBuf, 0, cbBuf);
    if (!fgets(szBuf, cbBuf, fp.get())) {
        VLIBC_LOG(LOG_ERR, "file is empty, assuming the first revision.");
        return 0;
    }
    // fgets keeps the line end, which the trim takes off.
    if (VLIBCStrTrimSpace(szBuf, nullptr) < 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCStrTrimSpace() failed!");
        return -1;
    }
    return 0;
}
