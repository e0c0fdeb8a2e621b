/*
 * Creates a uniquely named file and opens it for writing; mkostemp puts the name into szTemplate,
 * which must therefore be writable and end in XXXXXX.
 */
#include <fcntl.h>
#include <stdlib.h>

#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_tempfile_open");

extern "C" FILE *VLIBCFileTempfileOpen(char *szTemplate) {
    if (!szTemplate) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    int fd = mkostemp(szTemplate, O_CLOEXEC);
    if (fd < 0) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return nullptr;
    }
    FILE *fp = fdopen(fd, "w");
    if (!fp) {
        // No stream owns the descriptor yet.
        close(fd);
        unlink(szTemplate);  // path-ok: the file mkstemp made for the caller just now
        VLIBC_ERR(VLIBC_E_OPEN);
        return nullptr;
    }
    return fp;
}
