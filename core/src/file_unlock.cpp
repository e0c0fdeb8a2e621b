/*
 * Gives back one hold on each lock named in the mask, walking the shared table up to the row whose
 * bit is 0. The last hold unlocks and closes the file.
 */
#include <sys/file.h>

#include "file_lock_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_unlock");

extern "C" int VLIBCFileUnlock(unsigned int bits) {
    int rc = 0;
    for (VLIBC_FILE_LOCK *row = vlibc::g_fileLocks; row->bit; ++row) {
        if (!(row->bit & bits) || !row->fp) {
            continue;
        }
        if (row->refCount > 1) {
            --row->refCount;
            continue;
        }
        // A shared hold without a lock file has nothing to give back.
        if (row->fp != vlibc::LocklessHold()) {
            if (flock(fileno(row->fp), LOCK_UN) != 0) {
                VLIBC_ERR(VLIBC_E_UNLOCK);
                rc = -1;
            }
            if (fclose(row->fp) != 0) {
                rc = -1;
            }
        }
        // Cleared even after a failure above, since the stream is gone once fclose has been
        // called.
        row->fp = nullptr;
        row->refCount = 0;
    }
    return rc;
}
