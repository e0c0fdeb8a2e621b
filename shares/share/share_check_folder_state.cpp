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
    // A link is never taken for the folder it names: whoever can write the
    // folder that holds a share folder could point it anywhere.
    struct stat st;
    // path-ok: lstat: a share's folder in its volume's root (root's alone); a link is refused
    if (lstat(szPath, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return 0;
        }
        VLIBC_ERR(VLIBC_E_STAT);
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        VLIBC_LOG(LOG_ERR, "%s is a symbolic link", szPath);
        VLIBC_ERR(VLIBC_E_ACCESS);
        return -1;
    }
    return S_ISDIR(st.st_mode) ? 1 : 0;
}
