// Folders and lock files at fixed names in /tmp, made when they are missing.
//
// A folder root keeps its files in (/tmp/lock, /tmp/space, a mount point) is taken only as a
// directory of root's own (or of this process's user, who made it) that nobody else may write
// in, never through a link.  Root's folder is made whole under a random name beside the fixed
// one and put there in one step, whatever stood there (another user's entry, or a folder of
// root's left open to others, whose files anyone could have planted); only then is what stood
// there emptied and removed.  A lock file is different from other fixed files: its holders and
// waiters meet at its inode, so a file of root's there is never replaced.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_place_internal.h"
#include "vlibc_internal.h"

namespace vlibc {

namespace {

bool Usable(const struct stat &st, bool fDir) {
    return (fDir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && (st.st_uid == 0 || st.st_uid == geteuid());
}

// A folder that group or others may write in beyond what mode gives them.
bool OpenToOthers(const struct stat &st, mode_t mode) { return (st.st_mode & 022 & ~mode) != 0; }

}  // namespace

UniqueFd OwnFolder(const char *path, mode_t mode, bool *pReplaced) {
    if (pReplaced) {
        *pReplaced = false;
    }
    FixedSpot spot;
    if (!spot.Open(path)) {
        return {};
    }
    const int dir = spot.dir.get();
    const char *name = spot.name.c_str();
    for (int round = 0; round < 8; ++round) {
        struct stat st;
        const bool there = fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!there && errno != ENOENT) {
            return {};
        }
        UniqueFd found;
        if (there && Usable(st, true)) {
            // path-ok: the core's own-folder check itself, no link
            found.reset(openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat opened;
            if (!found || fstat(found.get(), &opened) != 0 || !SameEntry(opened, st)) {
                continue;  // replaced between the two looks
            }
            // One that others could write in is replaced by its owner; another process's user
            // takes root's as it is.
            if (!OpenToOthers(opened, mode) || opened.st_uid != geteuid()) {
                return found;
            }
        } else if (there && (st.st_uid == geteuid() || geteuid() != 0)) {
            // An entry of this process's own user that is no folder stays as it is: it is
            // refused.  Another user's entry is replaced by root alone.
            errno = EPERM;
            return {};
        }
        std::string tmp;
        UniqueFd made = NewFolderBeside(dir, spot.name, mode, &tmp);
        if (!made) {
            return {};
        }
        const int placed = there ? PlaceAt(dir, tmp, spot.name) : PlaceIfFree(dir, tmp, spot.name);
        if (placed < 0) {
            const int err = errno;
            unlinkat(dir, tmp.c_str(), AT_REMOVEDIR);
            if (!there && err == EEXIST) {
                continue;  // made meanwhile (by another of our processes, perhaps): looked at again
            }
            if (err == EBUSY && found) {
                return found;  // a mount point: what is mounted there is root's
            }
            errno = err;
            return {};
        }
        struct stat old;
        if (placed == 1 && fstatat(dir, tmp.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
            if (Usable(old, true) && !OpenToOthers(old, mode) && !(found && SameEntry(old, st))) {
                // A folder another of our processes made meanwhile stays; ours goes.
                if (!SwapBack(dir, tmp, spot.name)) {
                    return {};
                }
                unlinkat(dir, tmp.c_str(), AT_REMOVEDIR);
                continue;
            }
            DisposeDisplaced(dir, tmp, spot.name, old);
            if (pReplaced) {
                *pReplaced = true;
            }
        }
        return made;
    }
    errno = EAGAIN;
    return {};
}

UniqueFd OpenLockName(const char *path, int flags, mode_t mode) {
    mode &= 0755;
    const int openFlags = flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd(open(path, openFlags));  // path-ok: the core's own-folder check itself
    struct stat st;
    if (fd && fstat(fd.get(), &st) == 0 && Usable(st, false)) {
        // The lock's own mode: others may open it to share the lock, never for more.
        if ((st.st_mode & 07777) != mode && st.st_uid == geteuid() && fchmod(fd.get(), mode) != 0) {
            return {};
        }
        fcntl(fd.get(), F_SETFL, openFlags & ~O_NONBLOCK);
        return fd;
    }
    if (fd) {
        fd.reset();
    } else if (errno != ENOENT && errno != ELOOP && errno != ENXIO && errno != EISDIR && errno != EWOULDBLOCK) {
        return {};
    }
    // Missing, or no lock file of root's: what stands there is replaced (never a folder of ours).
    return OpenFixedName(path, flags, FixedName::kReplace, nullptr, mode);
}

bool LockStillAtName(int fd, const char *path) {
    struct stat opened, named;
    // path-ok: the name the folder just put in place stands at, not followed
    return fstat(fd, &opened) == 0 && lstat(path, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace vlibc
