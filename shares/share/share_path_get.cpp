// The path of a share, and the volume that holds a share path.
#include <stdio.h>

#include "share_internal.h"
#include "vexo/volume.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_path_get");

extern "C" int VEXOSharePathGet(const char *szName, char *szBuf, int cbBuf) {
    if (!szName || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    if (VEXOShareGet(szName, share.addr()) != 0) {
        return -1;
    }
    // A path cut to the buffer would name another folder: 0x0100 instead.
    if (!vlibc::CopyOut(share.get()->szPath, szBuf, cbBuf)) {
        szBuf[0] = '\0';
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}

extern "C" int VEXOShareNamePathGet(const char *szSharePath, char *szVolPath, int sizeVolPath) {
    VLIBC_CHECK_ARG(((void *)0) != szSharePath, -1);
    VLIBC_CHECK_ARG(((void *)0) != szVolPath, -1);
    VLIBC_CHECK_ARG(0 < sizeVolPath, -1);
    VOLUME_PATH_INFO info;
    if (VEXOVolumePathParse(szSharePath, &info) != 0) {
        VLIBC_ERR(VEXO_E_SHARE_NOT_ON_VOLUME);
        return -1;
    }
    if (!vlibc::CopyOut(info.root, szVolPath, sizeVolPath)) {
        szVolPath[0] = '\0';
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}
