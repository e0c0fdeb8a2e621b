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

#include "file_place_internal.h"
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
bool Foreign(const struct stat &st, bool fDir, bool shared) {
    if (st.st_uid != geteuid()) {
        return true;
    }
    if (fDir || !S_ISREG(st.st_mode)) {
        return false;
    }
    return st.st_nlink != 1 || ((st.st_mode & 022) != 0 && shared);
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

// The folder that holds the path's last name.
std::string HoldingFolder(const char *path) {
    const char *slash = strrchr(path, '/');
    return !slash ? "." : slash == path ? "/" : std::string(path, static_cast<size_t>(slash - path));
}

}  // namespace

bool InSharedFolder(const char *path) {
    const std::string dir = HoldingFolder(path);
    struct stat st;
    // path-ok: the holding folder of the core's fixed-name open itself
    return stat(dir.c_str(), &st) == 0 && (st.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

bool OthersMayWrite(const struct stat &dir) {
    return (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (dir.st_uid != 0 && dir.st_uid != geteuid());
}

UniqueFd OpenRegular(const char *path, int flags) {
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // The name is opened without following a link first; the folder is looked
    // at only when what is found depends on it.
    UniqueFd fd(open(path, flags | O_NOFOLLOW));  // path-ok: the core's fixed-name open itself
    bool followed = false;
    if (!fd && errno == ELOOP) {
        // The link is followed only from the folder looked at: one that nobody but root (and
        // this process's own user) may change.  Anyone else who may make entries there could
        // have put the link there, in place of root's file, to a device or a file of root's.
        const char *slash = strrchr(path, '/');
        const std::string folder = HoldingFolder(path);
        // path-ok: the folder the caller names, only looked at (O_PATH)
        UniqueFd dir(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat ds;
        if (!dir || fstat(dir.get(), &ds) != 0) {
            return {};
        }
        if (OthersMayWrite(ds)) {
            errno = EPERM;  // a link in a folder that others may write (/tmp) is never followed
            return {};
        }
        if (flags & O_NOFOLLOW) {
            errno = ELOOP;  // the caller's own rule
            return {};
        }
        fd.reset(openat(dir.get(), slash ? slash + 1 : path, flags));  // path-ok: the folder looked at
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
    UniqueFd fd = OpenRegular(path, O_RDONLY);  // path-ok: the core's fixed-name open itself: its callers are checked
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
    FixedSpot spot;
    if (!spot.Open(path)) {
        return {};
    }
    const int dir = spot.dir.get();
    const char *name = spot.name.c_str();
    const bool shared = InSharedFolder(path);
    for (int round = 0; round < 8; ++round) {
        struct stat st {};
        bool there = true;
        if (how != FixedName::kFresh) {
            UniqueFd fd(openat(dir, name, flags));  // path-ok: the core's fixed-name open itself
            const int err = errno;
            if (fd) {
                if (fstat(fd.get(), &st) != 0) {
                    return {};
                }
                if (Acceptable(st, fDir) && !Foreign(st, fDir, shared)) {
                    return Ready(Narrowed(std::move(fd), st, fDir, mode), flags);
                }
            } else if (err == ENOENT) {
                if (how == FixedName::kExisting) {
                    errno = err;
                    return {};
                }
                there = false;
            } else if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    continue;  // gone meanwhile: looked at again
                }
                return {};
            } else if (Acceptable(st, fDir) && !Foreign(st, fDir, shared)) {
                // Not a planted entry (a link gives ELOOP, a FIFO without a reader ENXIO, a
                // directory opened for writing EISDIR): an entry of our own that failed otherwise.
                errno = err;
                return {};
            }
        } else if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                return {};
            }
            there = false;
        }
        // Our own file is made anew by kFresh; anything else there is refused.  In a folder like
        // /tmp another user's entry (or a file others could have changed) never keeps the name
        // from root: it goes, and with kExisting the name is then as good as missing.  Anything
        // else refused goes only where the caller replaces it; a directory of our own always
        // stays.
        const bool ours = there && Acceptable(st, false) && !Foreign(st, false, shared);
        if (there && !(how == FixedName::kFresh && ours)) {
            const bool foreign = Foreign(st, fDir, shared);
            if ((how == FixedName::kExisting || how == FixedName::kCreate) && !(foreign && shared)) {
                errno = EPERM;
                return {};
            }
            if (!foreign && S_ISDIR(st.st_mode)) {
                errno = EISDIR;
                return {};
            }
            if (how == FixedName::kExisting) {
                if (!RemoveEntry(path, st)) {
                    return {};
                }
                if (pReplaced) {
                    *pReplaced = true;
                }
                errno = ENOENT;
                return {};
            }
        }
        // The new file is made whole beside the name and put there in one step: the name is
        // never free for another user between what stood there and root's file.
        std::string tmp;
        UniqueFd fd = NewFileBeside(dir, spot.name, flags, mode, &tmp);
        if (!fd) {
            return {};
        }
        const int placed = there ? PlaceAt(dir, tmp, spot.name) : PlaceIfFree(dir, tmp, spot.name);
        if (placed < 0) {
            const int err = errno;
            unlinkat(dir, tmp.c_str(), 0);
            if (!there && err == EEXIST) {
                continue;  // made meanwhile (by another of our processes, perhaps): looked at again
            }
            errno = err;
            return {};
        }
        struct stat old;
        if (placed == 1 && fstatat(dir, tmp.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
            // What stood there by then.  A file that another of our processes made meanwhile is
            // theirs to keep where the caller takes the entry there, and our own directory
            // always stays: ours goes instead.
            const bool keep = (how == FixedName::kCreate || how == FixedName::kReplace) && Acceptable(old, false) &&
                              !Foreign(old, false, shared);
            const bool ownDir = S_ISDIR(old.st_mode) && !Foreign(old, true, shared);
            if (keep || ownDir) {
                if (!SwapBack(dir, tmp, spot.name)) {
                    return {};
                }
                unlinkat(dir, tmp.c_str(), 0);
                if (ownDir) {
                    errno = EISDIR;
                    return {};
                }
                continue;
            }
            DisposeDisplaced(dir, tmp, spot.name, old);
            if (pReplaced && !(how == FixedName::kFresh && ours && SameEntry(old, st))) {
                *pReplaced = true;
            }
        }
        return Ready(std::move(fd), flags);
    }
    errno = EAGAIN;
    return {};
}

}  // namespace vlibc
