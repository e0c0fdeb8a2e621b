#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "vlibc_internal.h"

extern "C" void VLIBCErrLogClear(const char *szPath) {
    if (!szPath) {
        return;
    }
    // Emptied only as a regular file, never through a link or a FIFO; made when missing.
    // path-ok: the caller's log file: every caller of the file calls is checked
    vlibc::UniqueFd fd = vlibc::OpenRegularOrCreate(szPath, O_WRONLY);
    if (!fd || ftruncate(fd.get(), 0) != 0) {
        return;
    }
    fsync(fd.get());
}
