// Opening fixed names in directories where others can make entries (/tmp).
//
// Root writes a few files under fixed names there (the updater's progress and message files,
// the checksum program's output, its staging lists) and mounts on a fixed directory.  Anyone
// may have put something at such a name first: a link to a file of root's, a FIFO that would
// hang the open, a file of their own.  Nothing found there is followed or waited for, and
// only an entry of this process's own user is used.  Once such an entry is root's, the
// sticky bit of /tmp keeps others from replacing it.
//
// Files at fixed paths elsewhere (/etc) are opened by OpenRegular: nothing there may hang the
// caller either, and only a regular file is read or rewritten.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vlibc_internal.h"

namespace vlibc {

namespace {

bool Acceptable(const struct stat &st, bool fDir, bool fRootToo = false) {
    if (st.st_uid != geteuid() && !(fRootToo && st.st_uid == 0)) {
        return false;
    }
    // A second link would be a name of the same file somewhere else.
    return fDir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// Whether an entry at a fixed name is none of this user's private files: another user's entry,
// a second name of some file, or (in a folder like /tmp) a file that others may write.  Such an
// entry is not root's to keep; in a folder like /tmp it is removed, wherever root needs the name.
bool Foreign(const struct stat &st, bool fDir, const char *path) {
    if (st.st_uid != geteuid()) {
        return true;
    }
    if (fDir || !S_ISREG(st.st_mode)) {
        return false;
    }
    return st.st_nlink != 1 || ((st.st_mode & 022) != 0 && InSharedFolder(path));
}

// The descriptor of an accepted entry, blocking again like any other.  The
// status flags it was opened with are set again without O_NONBLOCK (F_SETFL
// takes only the status flags of what it is given).
UniqueFd Ready(UniqueFd fd, int flags) {
    if (fd) {
        fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// An accepted file of ours that group or others may read beyond mode is kept from them from
// now on (the same file: its text and whoever waits on its lock stay).
UniqueFd Narrowed(UniqueFd fd, const struct stat &st, bool fDir, mode_t mode) {
    const mode_t wide = st.st_mode & 077 & ~mode;
    if (!fDir && wide != 0 && fchmod(fd.get(), st.st_mode & 07777 & ~wide) != 0) {
        return {};
    }
    return fd;
}

// A new file at path with exactly mode, whatever the umask.
UniqueFd Create(const char *path, int flags, mode_t mode) {
    // path-ok: the core's fixed-name open itself
    UniqueFd fd(open(path, flags | O_CREAT | O_EXCL, mode & 0600));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) {
        return {};
    }
    if (!Acceptable(st, false) || fchmod(fd.get(), mode) != 0) {
        errno = EPERM;
        return {};
    }
    return Ready(std::move(fd), flags);
}

}  // namespace

bool InSharedFolder(const char *path) {
    const char *slash = strrchr(path, '/');
    const std::string dir = !slash ? "." : slash == path ? "/" : std::string(path, static_cast<size_t>(slash - path));
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && (st.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

UniqueFd OpenRegular(const char *path, int flags) {
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // The name is opened without following a link first; the folder is looked
    // at only when what is found depends on it.
    UniqueFd fd(open(path, flags | O_NOFOLLOW));  // path-ok: the core's fixed-name open itself
    bool followed = false;
    if (!fd && errno == ELOOP) {
        if (InSharedFolder(path)) {
            errno = EPERM;  // a link in a folder like /tmp is never followed
            return {};
        }
        if (flags & O_NOFOLLOW) {
            errno = ELOOP;  // the caller's own rule
            return {};
        }
        fd.reset(open(path, flags));  // path-ok: the core's fixed-name open itself
        followed = true;
    }
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) {
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
        return {};
    }
    // In a folder like /tmp only root or this user can have made a file that counts.
    if (!followed && !Acceptable(st, false, true) && InSharedFolder(path)) {
        errno = EPERM;
        return {};
    }
    return Ready(std::move(fd), flags);
}

UniqueFile OpenRegularStream(const char *path) {
    UniqueFd fd = OpenRegular(path, O_RDONLY);
    FILE *fp = fd ? fdopen(fd.get(), "re") : nullptr;
    if (fp) {
        fd.release();
    }
    return UniqueFile(fp);
}

UniqueFd OpenFixedName(const char *path, int flags, FixedName how, bool *pReplaced, mode_t mode) {
    if (pReplaced) {
        *pReplaced = false;
    }
    const bool fDir = (flags & O_DIRECTORY) != 0;
    mode &= 0755;  // never a file that others may write
    flags |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd fd;
    struct stat st;
    if (how != FixedName::kFresh) {
        fd.reset(open(path, flags));  // path-ok: the core's fixed-name open itself
        const int err = errno;
        if (fd) {
            if (fstat(fd.get(), &st) != 0) {
                return {};
            }
            if (Acceptable(st, fDir) && !Foreign(st, fDir, path)) {
                return Ready(Narrowed(std::move(fd), st, fDir, mode), flags);
            }
            fd.reset();
        } else if (err == ENOENT) {
            if (how == FixedName::kExisting) {
                errno = err;
                return {};
            }
            return Create(path, flags, mode);
        } else if (lstat(path, &st) != 0 || (Acceptable(st, fDir) && !Foreign(st, fDir, path))) {
            // Not a planted entry (a link gives ELOOP, a FIFO without a reader ENXIO, a
            // directory opened for writing EISDIR): an entry of our own that failed otherwise.
            errno = err;
            return {};
        }
    } else if (lstat(path, &st) != 0) {
        if (errno != ENOENT) {
            return {};
        }
        return Create(path, flags, mode);
    } else if (Acceptable(st, false) && !Foreign(st, false, path)) {
        // Our own file, made anew.
        if (unlink(path) != 0 && errno != ENOENT) {
            return {};
        }
        return Create(path, flags, mode);
    }
    // What stands at the name is refused.  In a folder like /tmp another user's entry (or a
    // file others could have changed) never keeps the name from root: it goes, and with
    // kExisting the name is then as good as missing.  Anything else refused goes only where
    // the caller replaces it; a directory of our own always stays.
    const bool foreign = Foreign(st, fDir, path);
    if ((how == FixedName::kExisting || how == FixedName::kCreate) && !(foreign && InSharedFolder(path))) {
        errno = EPERM;
        return {};
    }
    if (!foreign && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return {};
    }
    if (!RemoveEntry(path, st)) {
        return {};
    }
    if (pReplaced) {
        *pReplaced = true;
    }
    if (how == FixedName::kExisting) {
        errno = ENOENT;
        return {};
    }
    return Create(path, flags, mode);
}

}  // namespace vlibc
