// The lock folder and its files, made when they are missing.
//
// /tmp/lock is a fixed name in /tmp, where anyone may have made an entry first: a link that
// would have root make the lock files in some other folder, a folder of the user's own
// holding links and FIFOs at the lock files' names.  The folder is taken only as a directory
// of root's own that nobody else may write in (or of this process's user, who made it), never
// through a link; root puts a folder of its own in place of anything else in one step and only
// then removes what stood there (vlibc::OwnFolder).  The lock files are made without following a
// link or waiting on a FIFO, and are root's alone: a process that can open a lock file can hold
// its lock as long as it likes, so only root's processes may.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_lock_internal.h"
#include "file_place_internal.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_lock_check_dir");

namespace vlibc {

namespace {

// A regular file of root's or this user's own.
bool OwnLockFile(const struct stat &st) {
    return S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid());
}

// The lock file at path put in place of the one there in one step.  A file of root's alone
// that another process put there meanwhile stays (others may have locked it already).
bool ReplaceLockName(const char *path) {
    FixedSpot spot;
    if (!spot.Open(path)) {
        return false;
    }
    std::string tmp;
    UniqueFd made = NewFileBeside(spot.dir.get(), spot.name, O_RDONLY, kLockFileMode, &tmp);
    if (!made) {
        return false;
    }
    const int placed = PlaceAt(spot.dir.get(), tmp, spot.name);
    if (placed < 0) {
        const int err = errno;
        unlinkat(spot.dir.get(), tmp.c_str(), 0);
        errno = err;
        return false;
    }
    struct stat old;
    if (placed == 1 && fstatat(spot.dir.get(), tmp.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (OwnLockFile(old) && (old.st_mode & 07777) == kLockFileMode) {
            if (SwapBack(spot.dir.get(), tmp, spot.name)) {
                unlinkat(spot.dir.get(), tmp.c_str(), 0);
            }
            return true;
        }
        DisposeDisplaced(spot.dir.get(), tmp, spot.name, old);
    }
    return true;
}

}  // namespace

bool LockFolderReady() {
    bool replaced = false;
    const UniqueFd fd = OwnFolder(kLockDir, 0755, &replaced);
    if (replaced) {
        VLIBC_LOG(LOG_ERR, "%s was not a directory of root's own: removed and made anew", kLockDir);
    } else if (!fd && errno != EPERM) {
        VLIBC_LOG(LOG_ERR, "%s is not a directory of root's own and cannot be removed [%m]", kLockDir);
    }
    if (!fd) {
        VLIBC_ERR(VLIBC_E_LOCKDIR);
    }
    return bool(fd);
}

int RenewOpenLockFile(const char *path, bool force) {
    // path-ok: a lock file in root's own lock folder, no link, no FIFO
    UniqueFd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) {
        return errno == ENOENT ? 1 : -1;
    }
    if (!OwnLockFile(st) || st.st_uid != geteuid() || (st.st_mode & 077) == 0) {
        return 1;
    }
    // Held by nobody when this process has it exclusively: no descriptor of it held elsewhere
    // has a lock to lose, and a process that opened it and locks it now finds it gone from
    // the name and takes the new one.
    const bool had = flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    if (!had && !force) {
        return 0;
    }
    if (!LockStillAtName(fd.get(), path)) {
        return 1;  // renewed meanwhile by another of root's processes
    }
    if (!ReplaceLockName(path)) {
        return -1;
    }
    if (!had) {
        VLIBC_LOG(LOG_ERR, "%s could be opened by others and was held past the time-out: replaced", path);
    }
    return 1;
}

bool LockFileReady(const char *path) {
    struct stat st;
    if (lstat(path, &st) == 0 && OwnLockFile(st)) {  // path-ok: a lock file in root's own /tmp/lock, not followed
        if ((st.st_mode & 07777) == kLockFileMode) {
            return true;
        }
        if ((st.st_mode & 077) != 0 && st.st_uid == geteuid()) {
            // Held now: the lock renews it when it is asked for.
            if (RenewOpenLockFile(path, false) >= 0) {
                return true;
            }
            const int err = errno;
            VLIBC_ERR(VLIBC_E_OPEN);
            errno = err;
            return false;
        }
    }
    // Created empty, mode 0600 whatever the umask.  Never truncated or made anew, so a file of
    // root's made meanwhile by another process (and perhaps locked by it) stays as it is, with
    // its mode set again; another user's file, a link or a FIFO there is replaced.
    // path-ok: a lock file in root's own /tmp/lock, not followed
    if (!OpenLockName(path, O_RDONLY, kLockFileMode) && !(lstat(path, &st) == 0 && S_ISREG(st.st_mode))) {
        const int err = errno;
        VLIBC_ERR(VLIBC_E_OPEN);
        errno = err;
        return false;
    }
    return true;
}

}  // namespace vlibc

extern "C" int VLIBCFileLockCheckDir(void) {
    // A folder that another user's entry stood in place of can go while its lock files are
    // made (another process put root's folder there at the same moment): then the folder is
    // taken again.
    for (int round = 0;; ++round) {
        if (!vlibc::LockFolderReady()) {
            return -1;
        }
        const VLIBC_FILE_LOCK *row = vlibc::g_fileLocks;
        while (row->bit && vlibc::LockFileReady(row->szPath)) {
            ++row;
        }
        if (!row->bit) {
            return 0;
        }
        if (errno != ENOENT || round == 3) {
            return -1;
        }
    }
}
