// Whether a share folder exists.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "share_internal.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_check_folder_state");

extern "C" int VEXOShareCheckFolderState(const char *szPath) {
    if (!szPath || strlen(szPath) < 2 || szPath[0] != '/') {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    struct stat st;
    if (stat(szPath, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return 0;
        }
        VLIBC_ERR(VLIBC_E_STAT);
        return -1;
    }
    return S_ISDIR(st.st_mode) ? 1 : 0;
}
