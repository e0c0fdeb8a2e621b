// Removing an entry that someone else left at a name root needs (in /tmp).
//
// Root may remove anything, so what it removes here is held to what the entry's owner could
// remove: only directories of that owner are entered (their owner may empty them), every step
// goes through a descriptor of the directory it works in, no link is ever followed and no
// other file system entered.  A directory that cannot be emptied that way stays, and so the
// removal fails.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "vlibc_internal.h"

namespace vlibc {

namespace {

constexpr int kMaxDepth = 64;

// Empties the directory open at fd when it is one of top's owner on top's file system; any
// other is not entered (it can then be removed only when it is empty).
bool Empty(UniqueFd fd, const struct stat &top, int depth) {
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != top.st_uid || st.st_dev != top.st_dev || depth > kMaxDepth) {
        return true;
    }
    const int dfd = fd.get();
    std::unique_ptr<DIR, int (*)(DIR *)> dir(fdopendir(dfd), closedir);
    if (!dir) {
        return false;
    }
    fd.release();  // the folder stream owns it now
    bool ok = true;
    int err = 0;
    while (const struct dirent *e = readdir(dir.get())) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) {
            continue;
        }
        struct stat est;
        if (fstatat(dfd, e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // gone meanwhile
        }
        int flags = 0;
        if (S_ISDIR(est.st_mode)) {
            // path-ok: the core's entry removal, no link
            UniqueFd sub(openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!sub || !Empty(std::move(sub), top, depth + 1)) {
                ok = false;
                err = errno;
                continue;
            }
            flags = AT_REMOVEDIR;
        }
        if (unlinkat(dfd, e->d_name, flags) != 0 && errno != ENOENT) {
            ok = false;
            err = errno;
        }
    }
    errno = err;
    return ok;
}

}  // namespace

bool RemoveEntry(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlink(path) == 0 || errno == ENOENT;
    }
    // path-ok: the core's entry removal, no link
    UniqueFd fd(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd || !Empty(std::move(fd), st, 0)) {
        return false;
    }
    return rmdir(path) == 0 || errno == ENOENT;
}

}  // namespace vlibc
