#include <sys/stat.h>

#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_check_dir");

extern "C" int VLIBCFileCheckDir(const char *szPath) {
    // An absolute path, and not the root alone.
    if (!szPath || szPath[0] != '/' || szPath[1] == '\0') {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "Parameters error. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return 0;
    }
    struct stat st;
    // path-ok: the caller's path: every caller of the file calls is checked
    return stat(szPath, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
