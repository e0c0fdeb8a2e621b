#include <stdio.h>

#include "conf_internal.h"
#include "vlibc/conf.h"
#include "vlibc_internal.h"

VLIBC_UNIT("conf_info_get_keyval_from_tmp");

extern "C" int VLIBCINFOGetKeyValFromTmp(const char *szKey, char *szBuf, int cbBuf) {
    char path[64];
    if (!szKey || !szBuf || cbBuf <= 0 || !vlibc::ConfTmpPath(szKey, "", path)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // path-ok: a fixed name in sticky /tmp (no '/' in the key): OpenRegular takes only root's own file there
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(path);
    if (!fp) {
        return -1;
    }
    szBuf[0] = '\0';  // an empty file gives an empty text
    if (!fgets(szBuf, cbBuf, fp.get())) {
        szBuf[0] = '\0';
    }
    return 0;
}
