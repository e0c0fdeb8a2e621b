#include <errno.h>
#include <stdio.h>

#include "vlibc/file.h"
#include "vlibc_internal.h"

// Thin wrappers: errno tells the caller why, the error state is left alone.

extern "C" int VLIBCFileRemove(const char *szPath) {
    if (!szPath) {
        errno = EFAULT;
        return -1;
    }
    return remove(szPath);  // path-ok: the caller's own path: this call's job
}

extern "C" int VLIBCFileRename(const char *szOld, const char *szNew) {
    if (!szOld || !szNew) {
        errno = EFAULT;
        return -1;
    }
    return rename(szOld, szNew);  // path-ok: the caller's own paths: this call's job
}

extern "C" int VLIBCFileUnlink(const char *szPath) {
    if (!szPath) {
        errno = EFAULT;
        return -1;
    }
    return unlink(szPath);  // path-ok: the caller's own path: this call's job
}
