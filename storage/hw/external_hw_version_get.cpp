#include <stdio.h>
#include <string.h>

#include "vexo/hw.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("external_hw_version_get");

// The first line of the model entry, cut at "-j" (the suffix of some boards'
// model texts); no error code is set.
extern "C" int VEXOHWVersionGet(char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0) {
        return -1;
    }
    vlibc::UniqueFile fp(fopen(VEXO_HW_VERSION_PATH, "re"));  // path-ok: /proc
    if (!fp) {
        return -1;
    }
    memset(szBuf, 0, cbBuf);
    if (!fgets(szBuf, cbBuf, fp.get()) || szBuf[0] == '\0') {
        return -1;
    }
    if (char *suffix = strstr(szBuf, "-j")) {
        *suffix = '\0';
    }
    return 0;
}
