// The status file as a stream, under the exclusive lock.
#include <sys/file.h>

#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"
#include "vspace_internal.h"

// Opens the status file under the exclusive lock, whatever the mode, and closes the two together.
// A stream from VEXOVSpaceLayerOpen comes with the lock held, so it has to go back through
// VEXOVSpaceLayerClose with the same ppLock. When opening fails, the lock is dropped before the
// return.
VLIBC_UNIT("vspace_layer_open");

namespace {

// Opens the status file as fopen(3) would with mode, without following a
// link at its name under /tmp.
FILE *OpenStatus(const char *mode) {
    const bool plus = strchr(mode, '+') != nullptr;
    int flags;
    vlibc::FixedName how;
    switch (mode[0]) {
    case 'r':
        flags = plus ? O_RDWR : O_RDONLY;
        how = vlibc::FixedName::kExisting;
        break;
    case 'w':
        flags = plus ? O_RDWR : O_WRONLY;
        how = vlibc::FixedName::kFresh;
        break;
    case 'a':
        flags = (plus ? O_RDWR : O_WRONLY) | O_APPEND;
        how = vlibc::FixedName::kCreate;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    vlibc::UniqueFd fd = vlibc::OpenFixedName(VSPACE_LAYER_STATUS_FILE, flags, how);
    FILE *fp = fd ? fdopen(fd.get(), mode) : nullptr;
    if (fp) {
        fd.release();
    }
    return fp;
}

}  // namespace

extern "C" FILE *VEXOVSpaceLayerOpen(FILE **ppLock, const char *szMode) {
    if (!ppLock || !szMode) {
        VLIBC_ERR(VLIBC_E_ARG);
        return nullptr;
    }
    if (VEXOVSpaceLayerLock(LOCK_EX, ppLock) != 0) {
        return nullptr;
    }
    FILE *fp = OpenStatus(szMode);
    if (!fp) {
        VLIBC_ERR(VLIBC_E_OPEN);
        VEXOVSpaceLayerUnlock(ppLock);
    }
    return fp;
}

extern "C" int VEXOVSpaceLayerClose(FILE *fp, FILE **ppLock) {
    int rc = 0;
    if (fp) {
        // Read before fclose, after which the descriptor is gone; it tells whether the stream
        // could write and the archive needs a new copy.
        const int flags = fcntl(fileno(fp), F_GETFL);
        const bool written = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
        if (fclose(fp) != 0) {
            VLIBC_ERR(VLIBC_E_WRITE);
            rc = -1;
        }
        // Copied after fclose has flushed the stream and before the unlock, so no other holder of
        // the lock changes the file in between.
        if (written && VEXOVSpaceLayerArchive() != 0) {
            rc = -1;
        }
    }
    VEXOVSpaceLayerUnlock(ppLock);
    return rc;
}
