#include "file_lock_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_lock_close_all");

// In a forked child: the child's descriptors share the parent's open lock
// files, so closing them (without LOCK_UN) leaves the locks with the parent.
extern "C" int VLIBCFileLockCloseAll(void) {
    int rc = 0;
    for (VLIBC_FILE_LOCK *row = vlibc::g_fileLocks; row->bit; ++row) {
        row->refCount = 0;
        if (row->fp && row->fp != vlibc::LocklessHold()) {
            if (fclose(row->fp) != 0) {
                rc = -1;
            }
        }
        row->fp = nullptr;
    }
    return rc;
}
