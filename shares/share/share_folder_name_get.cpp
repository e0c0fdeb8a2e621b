// The folder name of a share path: the text after its last '/'.
#include "vexo/share_move.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_folder_name_get");

extern "C" int VEXOShareFolderNameGet(const char *szPath, char *szBuf, int cbBuf) {
    if (!szPath || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *slash = strrchr(szPath, '/');
    if (!slash) {
        VLIBC_LOG(LOG_ERR, "Bad parameters: %s", szPath);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!vlibc::CopyOut(slash + 1, szBuf, cbBuf)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    return 0;
}
