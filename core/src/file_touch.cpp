#include <sys/stat.h>

#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_touch");

extern "C" int VLIBCFileTouch(const char *szPath) {
    if (!szPath) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    struct stat st;
    // path-ok: the caller's path: every caller of the file calls is checked
    if (stat(szPath, &st) == 0 && S_ISREG(st.st_mode)) {
        return 0;
    }
    // Not truncated: a file that appeared meanwhile keeps its content.  A link there
    // is never followed, nor a FIFO opened.
    vlibc::UniqueFd fd(open(szPath, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));  // path-ok: no link, no FIFO, checked below
    if (fd && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        errno = EPERM;
        fd.reset();
    }
    if (!fd) {
        VLIBC_LOG(LOG_ERR, "file exist: %s, errno=%m", szPath);
        return -1;
    }
    return 0;
}
