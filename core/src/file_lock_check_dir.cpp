// The lock folder and its files, made when they are missing.
//
// /tmp/lock is a fixed name in /tmp, where anyone may have made an entry first: a link that
// would have root make the lock files in some other folder, a folder of the user's own
// holding links and FIFOs at the lock files' names.  The folder is taken only as a directory
// of root's own (or of this process's user, who made it), never through a link; root removes
// what another user left there and makes the folder anew.  The lock files are made without
// following a link or waiting on a FIFO.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_lock_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_lock_check_dir");

namespace {

bool UsableFolder(const struct stat &st) {
    return S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid());
}

// Makes the folder with mode 0700, then 0755.  Another process may make it between the test
// and mkdir(): a folder that is there by then is as good as one made here.
bool MakeFolder() {
    const bool made = mkdir(vlibc::kLockDir, 0700) == 0;
    if (!made && errno != EEXIST) {
        return false;
    }
    // path-ok: the lock folder, no link, checked below
    vlibc::UniqueFd fd(open(vlibc::kLockDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !UsableFolder(st)) {
        return false;
    }
    return !made || fchmod(fd.get(), 0755) == 0;
}

// The folder, as it is or made; false when it cannot be had.
bool LockFolder() {
    struct stat st;
    if (lstat(vlibc::kLockDir, &st) != 0) {
        return errno == ENOENT && MakeFolder();
    }
    if (UsableFolder(st)) {
        return true;
    }
    // An entry of this process's own user that is no folder stays as it is: it is refused.
    // Another user's entry is removed by root.
    if (st.st_uid == geteuid() || geteuid() != 0) {
        return false;
    }
    if (!vlibc::RemoveEntry(vlibc::kLockDir)) {
        VLIBC_LOG(LOG_ERR, "%s is not a directory of root's own and cannot be removed [%m]", vlibc::kLockDir);
        return false;
    }
    VLIBC_LOG(LOG_ERR, "%s was not a directory of root's own: removed and made anew", vlibc::kLockDir);
    return MakeFolder();
}

}  // namespace

extern "C" int VLIBCFileLockCheckDir(void) {
    if (!LockFolder()) {
        VLIBC_ERR(VLIBC_E_LOCKDIR);
        return -1;
    }
    for (const VLIBC_FILE_LOCK *row = vlibc::g_fileLocks; row->bit; ++row) {
        struct stat st;
        if (lstat(row->szPath, &st) == 0 && S_ISREG(st.st_mode)) {
            continue;
        }
        // Created empty; never truncated, so a file made meanwhile by another process (and
        // perhaps locked by it) stays as it is.  A link or a FIFO there is refused.
        if (!vlibc::OpenFixedName(row->szPath, O_WRONLY, vlibc::FixedName::kCreate) &&
            !(lstat(row->szPath, &st) == 0 && S_ISREG(st.st_mode))) {
            VLIBC_ERR(VLIBC_E_OPEN);
            return -1;
        }
    }
    return 0;
}
