// Putting root's entry at a fixed name in one step, and removing what stood there.
//
// Root may remove anything, so what it removes is held to what the entry's owner could remove:
// only folders of that owner on the entry's file system are entered, every step goes through a
// descriptor of the folder it works in, and no link is ever followed.  Folders are emptied
// without recursion, however deep they go: the entries of a folder inside are moved up into the
// top folder until nothing is left below it.  What cannot be emptied that way (a folder of
// another owner inside, another file system mounted there) stays at the name it was moved to.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "file_place_internal.h"
#include "vlibc_internal.h"

namespace vlibc {

namespace {

// Work done on one entry at most: a folder that its owner keeps filling as fast as it is
// emptied is left where it was moved to.
constexpr long kMaxEmptySteps = 1L << 20;
// Rounds of PlaceAt against a name that another keeps making and removing.
constexpr int kPlaceRounds = 64;

// The names in the folder open at fd, "." and ".." left out.
bool FolderNames(int fd, std::vector<std::string> &names) {
    names.clear();
    const int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) {
        return false;
    }
    std::unique_ptr<DIR, int (*)(DIR *)> dir(fdopendir(dup), closedir);
    if (!dir) {
        close(dup);
        return false;
    }
    rewinddir(dir.get());
    while (const struct dirent *e = readdir(dir.get())) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    return true;
}

// A folder open at fd on top's file system that belongs to top's owner (to anyone: anyOwner).
bool EnterableBelow(int fd, const struct stat &top, bool anyOwner) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && (anyOwner || st.st_uid == top.st_uid) &&
           st.st_dev == top.st_dev;
}

}  // namespace

bool EmptyFolderAt(int topFd, const struct stat &top, bool anyOwner) {
    long steps = 0;
    unsigned long serial = 0;
    std::vector<std::string> names, inner;
    for (;;) {
        if (!FolderNames(topFd, names)) {
            return false;
        }
        bool moved = false;
        int err = 0;
        for (const std::string &name : names) {
            if (++steps > kMaxEmptySteps) {
                errno = EMLINK;
                return false;
            }
            struct stat st;
            if (fstatat(topFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // gone meanwhile
            }
            if (!S_ISDIR(st.st_mode)) {
                if (unlinkat(topFd, name.c_str(), 0) != 0 && errno != ENOENT) {
                    err = errno;
                }
                continue;
            }
            if (unlinkat(topFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
                continue;
            }
            err = errno;
            // path-ok: a folder's own entry, no link
            UniqueFd sub(openat(topFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!sub || !EnterableBelow(sub.get(), top, anyOwner) || !FolderNames(sub.get(), inner)) {
                continue;  // not entered: it stays
            }
            for (const std::string &child : inner) {
                for (;;) {
                    char up[32];
                    snprintf(up, sizeof up, ".%lx", serial++);
                    if (renameat2(sub.get(), child.c_str(), topFd, up, RENAME_NOREPLACE) == 0) {
                        moved = true;
                    } else if (errno == EEXIST) {
                        continue;
                    } else if (errno != ENOENT) {
                        err = errno;
                    }
                    break;
                }
            }
            if (unlinkat(topFd, name.c_str(), AT_REMOVEDIR) == 0) {
                moved = true;
            }
        }
        if (!moved) {
            errno = err;
            return err == 0;
        }
    }
}


bool SameEntry(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_uid == b.st_uid &&
           (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

bool FixedSpot::Open(const char *path) {
    const char *slash = strrchr(path, '/');
    const std::string folder = !slash ? "." : slash == path ? "/" : std::string(path, static_cast<size_t>(slash - path));
    name = slash ? slash + 1 : path;
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return false;
    }
    // path-ok: the folder the caller names and trusts (/tmp or root's own below it)
    dir.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return bool(dir);
}

std::string BesideName(const std::string &name, const char *tag) {
    unsigned long long r = 0;
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        r = static_cast<unsigned long long>(time(nullptr)) ^ (reinterpret_cast<uintptr_t>(&r) << 16);
    }
    char tail[64];
    snprintf(tail, sizeof tail, ".%s-%d-%016llx", tag, static_cast<int>(getpid()), r);
    return name + tail;
}

UniqueFd NewFileBeside(int dir, const std::string &name, int flags, mode_t mode, std::string *tmp) {
    flags = (flags & ~(O_DIRECTORY | O_TRUNC)) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int tries = 0; tries < 8; ++tries) {
        *tmp = BesideName(name, "new");
        UniqueFd fd(openat(dir, tmp->c_str(), flags, mode & 0600));  // path-ok: a new name (O_EXCL), no link
        if (!fd) {
            if (errno == EEXIST) {
                continue;
            }
            return {};
        }
        if (fchmod(fd.get(), mode) != 0) {
            const int err = errno;
            unlinkat(dir, tmp->c_str(), 0);
            errno = err;
            return {};
        }
        return fd;
    }
    return {};
}

UniqueFd NewFolderBeside(int dir, const std::string &name, mode_t mode, std::string *tmp) {
    for (int tries = 0; tries < 8; ++tries) {
        *tmp = BesideName(name, "new");
        if (mkdirat(dir, tmp->c_str(), 0700) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {};
        }
        // path-ok: the folder just made, no link
        UniqueFd fd(openat(dir, tmp->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        if (!fd || fstat(fd.get(), &st) != 0 || st.st_uid != geteuid() || fchmod(fd.get(), mode) != 0) {
            const int err = errno;
            unlinkat(dir, tmp->c_str(), AT_REMOVEDIR);
            errno = err ? err : EPERM;
            return {};
        }
        return fd;
    }
    return {};
}

int PlaceAt(int dir, const std::string &tmp, const std::string &name) {
    // Each round fails only when the name was taken between the two calls and given up again
    // before the second: a user doing that in a loop loses within a few rounds.
    for (int round = 0; round < kPlaceRounds; ++round) {
        if (renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        if (errno != EEXIST) {
            return -1;
        }
        if (renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0) {
            return 1;
        }
        if (errno != ENOENT) {
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

int PlaceIfFree(int dir, const std::string &tmp, const std::string &name) {
    return renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0 ? 0 : -1;
}

bool SwapBack(int dir, const std::string &tmp, const std::string &name) {
    return renameat2(dir, tmp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0;
}

bool DisposeAt(int dir, const std::string &name, const struct stat &seen) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (!SameEntry(st, seen)) {
        errno = EAGAIN;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
    }
    // path-ok: the entry just checked, no link
    UniqueFd fd(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!fd || fstat(fd.get(), &opened) != 0 || !SameEntry(opened, seen) || !EmptyFolderAt(fd.get(), opened, false)) {
        return false;
    }
    return unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

void DisposeDisplaced(int dir, const std::string &tmp, const std::string &name, const struct stat &seen) {
    if (!DisposeAt(dir, tmp, seen)) {
        // What stays is named as what it is: an entry removed from name.
        renameat2(dir, tmp.c_str(), dir, BesideName(name, "removed").c_str(), RENAME_NOREPLACE);
    }
}

bool PutInPlace(const char *from, const char *path, mode_t mode) {
    FixedSpot spot;
    if (!spot.Open(path)) {
        const int err = errno;
        unlink(from);  // path-ok: the caller's own file in its own folder
        errno = err;
        return false;
    }
    const int dir = spot.dir.get();
    std::string tmp;
    bool moved = false;
    for (int tries = 0; tries < 8 && !moved; ++tries) {
        tmp = BesideName(spot.name, "new");
        moved = renameat2(AT_FDCWD, from, dir, tmp.c_str(), RENAME_NOREPLACE) == 0;  // path-ok: the caller's own file
        if (!moved && errno != EEXIST) {
            break;
        }
    }
    if (!moved) {
        const int err = errno;
        unlink(from);  // path-ok: the caller's own file in its own folder
        errno = err;
        return false;
    }
    // path-ok: the file just moved here, no link
    UniqueFd fd(openat(dir, tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    int placed = -1;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        fchmod(fd.get(), mode) != 0) {
        errno = fd ? EPERM : errno;
    } else {
        placed = PlaceAt(dir, tmp, spot.name);
    }
    if (placed < 0) {
        const int err = errno;
        unlinkat(dir, tmp.c_str(), 0);
        errno = err;
        return false;
    }
    struct stat old;
    if (placed == 1 && fstatat(dir, tmp.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(old.st_mode) && old.st_uid == geteuid()) {
            if (SwapBack(dir, tmp, spot.name)) {
                unlinkat(dir, tmp.c_str(), 0);
            }
            errno = EISDIR;
            return false;
        }
        DisposeDisplaced(dir, tmp, spot.name, old);
    }
    return true;
}

}  // namespace vlibc
