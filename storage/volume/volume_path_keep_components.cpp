// The first components of an absolute path.
#include <string.h>

#include "volume_internal.h"
#include "vlibc/impl/unit.h"

// Finds the cut by counting slashes before it copies anything, so szBuf stays untouched on
// failure.
VLIBC_UNIT("volume_path_keep_components");

int VolumePathKeepComponents(const char *szPath, char *szBuf, size_t cbBuf, int n) {
    if (!szPath || szPath[0] != '/' || n < 1 || !szBuf || cbBuf < strlen(szPath) + 1) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int slashes = 0;
    size_t end = 0;
    // With n = 1, /volume1/a stops at its second slash with end 8, and /volume1 reaches its NUL,
    // also with end 8.
    for (; szPath[end]; ++end) {
        if (szPath[end] == '/' && ++slashes == n + 1) {
            break;
        }
    }
    if (slashes < n) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    memcpy(szBuf, szPath, end);
    szBuf[end] = '\0';
    return 0;
}
