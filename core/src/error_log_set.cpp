#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "vlibc_internal.h"

VLIBC_UNIT("error_log_set");

extern "C" int VLIBCErrLogSet(const char *szPath, const char *szText) {
    if (!szPath || !szText) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Appended to only as a regular file, never through a link or into a FIFO; made
    // when missing.
    // path-ok: the caller's log file: every caller of the file calls is checked
    vlibc::UniqueFd fd = vlibc::OpenRegularOrCreate(szPath, O_WRONLY | O_APPEND);
    vlibc::UniqueFile fp(fd ? fdopen(fd.get(), "a") : nullptr);
    if (fp) {
        fd.release();
    }
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    if (fputs(szText, fp.get()) == EOF || fputc('\n', fp.get()) == EOF) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    // A full disk shows only when the buffer goes out, or on the way to the
    // disk: a failed flush, sync or close is a failed write too.  (A target
    // that cannot be synced at all, such as a pipe, gives EINVAL.)
    if (fflush(fp.get()) == EOF || (fsync(fileno(fp.get())) != 0 && errno != EINVAL) || fp.reset() != 0) {
        VLIBC_ERR(VLIBC_E_WRITE);
        return -1;
    }
    return 0;
}
