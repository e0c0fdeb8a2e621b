// The lock folder and its files, made when they are missing.
//
// /tmp/lock is a fixed name in /tmp, where anyone may have made an entry first: a link that
// would have root make the lock files in some other folder, a folder of the user's own
// holding links and FIFOs at the lock files' names.  The folder is taken only as a directory
// of root's own that nobody else may write in (or of this process's user, who made it), never
// through a link; root puts a folder of its own in place of anything else in one step and only
// then removes what stood there (vlibc::OwnFolder).  The lock files are made without following a
// link or waiting on a FIFO, written by nobody and readable by all: the daemons, the web
// handlers and root's functions running as another user take their shared locks on them.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_lock_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_lock_check_dir");

namespace {

// The folder, as it is or made (mode 0700, then 0755); false when it cannot be had.
bool LockFolder() {
    bool replaced = false;
    const vlibc::UniqueFd fd = vlibc::OwnFolder(vlibc::kLockDir, 0755, &replaced);
    if (replaced) {
        VLIBC_LOG(LOG_ERR, "%s was not a directory of root's own: removed and made anew", vlibc::kLockDir);
    } else if (!fd && errno != EPERM) {
        VLIBC_LOG(LOG_ERR, "%s is not a directory of root's own and cannot be removed [%m]", vlibc::kLockDir);
    }
    return bool(fd);
}

}  // namespace

extern "C" int VLIBCFileLockCheckDir(void) {
    // A folder that another user's entry stood in place of can go while its lock files are
    // made (another process put root's folder there at the same moment): then the folder is
    // taken again.
    for (int round = 0;; ++round) {
        if (!LockFolder()) {
            VLIBC_ERR(VLIBC_E_LOCKDIR);
            return -1;
        }
        const VLIBC_FILE_LOCK *row = vlibc::g_fileLocks;
        for (; row->bit; ++row) {
            struct stat st;
            if (lstat(row->szPath, &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid()) &&
                (st.st_mode & 07777) == vlibc::kLockFileMode) {
                continue;
            }
            // Created empty, mode 0644 whatever the umask: a shared lock needs no more than a
            // descriptor for reading.  Never truncated or made anew, so a file of root's made
            // meanwhile by another process (and perhaps locked by it) stays as it is, with its
            // mode set again; another user's file, a link or a FIFO there is replaced.
            if (!vlibc::OpenLockName(row->szPath, O_RDONLY, vlibc::kLockFileMode) &&
                !(lstat(row->szPath, &st) == 0 && S_ISREG(st.st_mode))) {
                break;
            }
        }
        if (!row->bit) {
            return 0;
        }
        if (errno != ENOENT || round == 3) {
            VLIBC_ERR(VLIBC_E_OPEN);
            return -1;
        }
    }
}
