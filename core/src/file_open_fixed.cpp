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

// The descriptor of an accepted entry, blocking again like any other.  The
// status flags it was opened with are set again without O_NONBLOCK (F_SETFL
// takes only the status flags of what it is given).
UniqueFd Ready(UniqueFd fd, int flags) {
    fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

UniqueFd Create(const char *path, int flags) {
    UniqueFd fd(open(path, flags | O_CREAT | O_EXCL, 0666));  // path-ok: the core's fixed-name open itself
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0) {
        return {};
    }
    if (!Acceptable(st, false)) {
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

UniqueFd OpenFixedName(const char *path, int flags, FixedName how, bool *pReplaced) {
    if (pReplaced) {
        *pReplaced = false;
    }
    const bool fDir = (flags & O_DIRECTORY) != 0;
    flags |= O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (how == FixedName::kFresh) {
        // What cannot be removed (a directory) makes the exclusive create fail.
        unlink(path);
        return Create(path, flags);
    }
    UniqueFd fd(open(path, flags));  // path-ok: the core's fixed-name open itself
    const int err = errno;
    struct stat st;
    if (fd) {
        if (fstat(fd.get(), &st) != 0) {
            return {};
        }
        if (Acceptable(st, fDir)) {
            return Ready(std::move(fd), flags);
        }
        fd.reset();
    } else if (err == ENOENT) {
        if (how == FixedName::kExisting) {
            errno = err;
            return {};
        }
        return Create(path, flags);
    } else if (lstat(path, &st) != 0 || Acceptable(st, fDir)) {
        // Not a planted entry (a link gives ELOOP, a FIFO without a reader ENXIO, a
        // directory opened for writing EISDIR): an entry of our own that failed otherwise.
        errno = err;
        return {};
    }
    if (how != FixedName::kReplace) {
        errno = EPERM;
        return {};
    }
    // Another user's directory goes with what it holds: left there, it would keep the name
    // from root.  A directory of our own is not something planted: it stays.
    if (S_ISDIR(st.st_mode) && st.st_uid == geteuid()) {
        errno = EISDIR;
        return {};
    }
    if (!RemoveEntry(path)) {
        return {};
    }
    if (pReplaced) {
        *pReplaced = true;
    }
    return Create(path, flags);
}

}  // namespace vlibc
