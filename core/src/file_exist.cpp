#include <sys/stat.h>

#include "vlibc/file.h"

extern "C" int VLIBCFileExist(const char *szPath) {
    struct stat st;
    // path-ok: the caller's path: every caller of the file calls is checked
    return szPath && stat(szPath, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}
