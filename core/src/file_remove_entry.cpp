// Removing an entry that someone else left at a name root needs (in /tmp).
//
// The entry is first renamed to a name of its own beside it, so the name root needs is free at
// once, and only then checked to be the very entry the caller looked at (its file system, inode
// and owner): another root process may have made root's own entry at the name meanwhile, and
// that is put back, never removed or emptied.  A folder of root's is never emptied here.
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
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <stdint.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "vlibc_internal.h"

namespace vlibc {

namespace {

// Work done on one entry at most: a folder that its owner keeps filling as fast as it is
// emptied is left where it was moved to.
constexpr long kMaxSteps = 1L << 20;

bool Same(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_uid == b.st_uid &&
           (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// The names in the folder open at fd, "." and ".." left out.
bool Names(int fd, std::vector<std::string> &names) {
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

// A folder open at fd that belongs to top's owner on top's file system.
bool Enterable(int fd, const struct stat &top) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == top.st_uid && st.st_dev == top.st_dev;
}

// Empties the folder open at topFd (top is its status): entries are removed, and the entries
// of a folder inside are moved up into the top folder, pass after pass, until nothing is
// left below.  False with errno when something stays.
bool Empty(int topFd, const struct stat &top) {
    long steps = 0;
    unsigned long serial = 0;
    std::vector<std::string> names, inner;
    for (;;) {
        if (!Names(topFd, names)) {
            return false;
        }
        bool moved = false;
        int err = 0;
        for (const std::string &name : names) {
            if (++steps > kMaxSteps) {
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
            // path-ok: the core's entry removal, no link
            UniqueFd sub(openat(topFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!sub || !Enterable(sub.get(), top) || !Names(sub.get(), inner)) {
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

// A name beside path that nothing has: path, ".removed-", the process and a random number.
std::string AsideName(const char *path) {
    unsigned long long r = 0;
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        r = static_cast<unsigned long long>(time(nullptr)) ^ (reinterpret_cast<uintptr_t>(&r) << 16);
    }
    char tail[64];
    snprintf(tail, sizeof tail, ".removed-%d-%016llx", static_cast<int>(getpid()), r);
    return std::string(path) + tail;
}

}  // namespace

bool RemoveEntry(const char *path, const struct stat &seen) {
    if (S_ISDIR(seen.st_mode) && seen.st_uid == 0) {
        errno = EPERM;  // root's own folder is never emptied here
        return false;
    }
    // Out of the way first, under a name nobody else has.
    std::string aside;
    for (int tries = 0;; ++tries) {
        aside = AsideName(path);
        if (renameat2(AT_FDCWD, path, AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            break;
        }
        if (errno == ENOENT) {
            return true;  // nothing left at path
        }
        if (errno != EEXIST || tries == 8) {
            return false;
        }
    }
    struct stat st;
    if (lstat(aside.c_str(), &st) != 0 || !Same(st, seen)) {
        // Not what the caller saw: it goes back where it was, unless the name was taken again.
        renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path, RENAME_NOREPLACE);
        errno = EAGAIN;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        unlink(aside.c_str());
        return true;
    }
    // path-ok: the core's entry removal, no link
    UniqueFd fd(open(aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (fd && fstat(fd.get(), &opened) == 0 && Same(opened, seen) && Empty(fd.get(), opened)) {
        rmdir(aside.c_str());
    }
    // Whatever stays is at its own name now: path is free.
    return true;
}

bool RemoveEntry(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0) {
        return errno == ENOENT;
    }
    return RemoveEntry(path, st);
}

}  // namespace vlibc
