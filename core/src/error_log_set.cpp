#include <string.h>

#include "vlibc_internal.h"

VLIBC_UNIT("error_log_set");

extern "C" int VLIBCErrLogSet(const char *szPath, const char *szText) {
    if (!szPath || !szText) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    vlibc::UniqueFile fp(fopen(szPath, "a"));
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    if (fputs(szText, fp.get()) == EOF || fputc('\n', fp.get()) == EOF) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    // A full disk shows only when the buffer goes out: that is a failed write too.
    if (fflush(fp.get()) == EOF) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    fsync(fileno(fp.get()));
    return 0;
}
