// Folders and lock files at fixed names in /tmp, made when they are missing.
//
// A folder root keeps its files in (/tmp/lock, /tmp/space, a mount point) is taken only as a
// directory of root's own (or of this process's user, who made it), never through a link;
// whatever another user left at its name is removed and the folder made anew.  A lock file
// is different from other fixed files: its holders and waiters meet at its inode, so a file of
// root's there is never replaced, only kept from others.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlibc_internal.h"

namespace vlibc {

namespace {

bool Usable(const struct stat &st, bool fDir) {
    return (fDir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && (st.st_uid == 0 || st.st_uid == geteuid());
}

// The folder made at path and set to mode; one that another process made meanwhile is as
// good as one made here, when it is of root's own.
UniqueFd MakeFolder(const char *path, mode_t mode) {
    const bool made = mkdir(path, 0700) == 0;
    if (!made && errno != EEXIST) {
        return {};
    }
    // path-ok: the core's own-folder check itself, no link
    UniqueFd fd(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) {
        return {};
    }
    if (!Usable(st, true)) {
        errno = EPERM;
        return {};
    }
    if (made && fchmod(fd.get(), mode) != 0) {
        return {};
    }
    return fd;
}

}  // namespace

UniqueFd OwnFolder(const char *path, mode_t mode, bool *pReplaced) {
    if (pReplaced) {
        *pReplaced = false;
    }
    struct stat st;
    if (lstat(path, &st) != 0) {
        return errno == ENOENT ? MakeFolder(path, mode) : UniqueFd();
    }
    if (Usable(st, true)) {
        // path-ok: the core's own-folder check itself, no link
        UniqueFd fd(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        if (fd && fstat(fd.get(), &opened) == 0 && Usable(opened, true)) {
            // A folder of ours that others may write in (made under a mask of 0) is closed to
            // them: they could plant entries at the names of its files.
            const mode_t wide = opened.st_mode & 022 & ~mode;
            if (wide != 0 && opened.st_uid == geteuid() && fchmod(fd.get(), opened.st_mode & 07777 & ~wide) != 0) {
                return {};
            }
            return fd;
        }
        if (fd) {
            errno = EAGAIN;  // replaced between the two looks
        }
        return {};
    }
    // An entry of this process's own user that is no folder stays as it is: it is refused.
    // Another user's entry is removed by root.
    if (st.st_uid == geteuid() || geteuid() != 0) {
        errno = EPERM;
        return {};
    }
    if (!RemoveEntry(path, st)) {
        return {};
    }
    if (pReplaced) {
        *pReplaced = true;
    }
    return MakeFolder(path, mode);
}

UniqueFd OpenLockName(const char *path, int flags, mode_t mode) {
    mode &= 0755;
    const int openFlags = flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd(open(path, openFlags));  // path-ok: the core's own-folder check itself
    struct stat st;
    if (fd && fstat(fd.get(), &st) == 0 && Usable(st, false)) {
        // Others keep no way to open it anew for more than mode gives them.
        if ((st.st_mode & 077 & ~mode) != 0 && fchmod(fd.get(), (st.st_mode & 0700) | (st.st_mode & mode & 077)) != 0) {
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
    // Missing, or no lock file of root's: what stands there goes (never a folder of ours).
    return OpenFixedName(path, flags, FixedName::kReplace, nullptr, mode);
}

}  // namespace vlibc
