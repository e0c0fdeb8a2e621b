// The process-wide table of named locks, shared by the lock units.
#ifndef VLIBC_FILE_LOCK_INTERNAL_H
#define VLIBC_FILE_LOCK_INTERNAL_H

#include <stdio.h>
#include <sys/types.h>

#include "vlibc/lock.h"

namespace vlibc {

// The lock directory.
inline constexpr const char kLockDir[] = "/tmp/lock";

// The mode of the lock files: root's alone.  No process of another user can open one, so none
// can hold a lock that root's writer waits for.
inline constexpr mode_t kLockFileMode = 0600;

// The 28 rows in the order locks are taken, then a row with bit 0.
extern VLIBC_FILE_LOCK g_fileLocks[29];

// Every lock bit of the table.
inline constexpr unsigned int kAllLockBits = ~VLIBC_LOCK_OP_MASK;

// The fp of a row held shared without a lock file: a process of another user, which may not
// open root's lock files, reads without them and excludes no writer (what root changes under a
// lock such a reader shares is replaced whole by a rename, so it reads the old file or the new
// one).  Never flocked or closed.
inline FILE *LocklessHold() {
    static char hold;
    return reinterpret_cast<FILE *>(&hold);
}

// The lock folder as root's own (made, or another's entry replaced): false with 0x0C00 set.
bool LockFolderReady();
// The lock file of one row made or mended (another's entry, a link or a FIFO replaced; a file
// of root's that others could open renewed when nobody holds it): false with 0x0900 set.
bool LockFileReady(const char *path);
// A lock file of root's that others may open (a former version made them so): another user may
// hold a descriptor of it opened then and keep root's writer out with it.  It is replaced by a
// file of root's alone while this process holds it exclusively, or (force) whoever holds it.
// 1: nothing such at the name any more; 0: held by another process; -1: failed, with errno.
int RenewOpenLockFile(const char *path, bool force);

}  // namespace vlibc

#endif
