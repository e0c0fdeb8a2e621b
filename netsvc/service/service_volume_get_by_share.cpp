// The folder that holds a share's path.
#include <string>

#include "vexo/service_data.h"
#include "vexo/share.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("service_volume_get_by_share");

extern "C" int VEXOServiceVolumeGetByShare(const char *szShare, char *szBuf, int cbBuf) try {
    if (!szShare || !*szShare || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    if (VEXOShareGet(szShare, share.addr()) != 0) {
        return 0;
    }
    std::string path = share.get()->szPath ? share.get()->szPath : "";
    const size_t slash = path.find_last_of('/');
    path.resize(slash == std::string::npos ? 0 : slash);
    // A path cut to the buffer would name another folder: 0x0100 instead.
    if (!vlibc::CopyOut(path, szBuf, cbBuf)) {
        szBuf[0] = '\0';
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 1;
}
VLIBC_CATCH_ALL(-1)
