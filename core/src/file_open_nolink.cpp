// Opening a device node the caller names, and a caller's path inside a share, so that
// nothing another user put on the way is followed or waited for.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "vlibc_internal.h"

namespace vlibc {

UniqueFd OpenRegularOrCreate(const char *path, int flags, mode_t mode) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Root appends here: a link at the name is never followed, wherever it stands.
        // path-ok: the core's fixed-name open itself: its callers are checked
        UniqueFd fd = OpenRegular(path, flags | O_NOFOLLOW);
        if (fd || errno != ENOENT) {
            return fd;
        }
        const int createFlags = flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
        fd.reset(open(path, createFlags, mode));  // path-ok: a new file only (O_EXCL)
        if (fd || errno != EEXIST) {
            return fd;
        }
        // Made by another meanwhile: opened as any file found there.
    }
    return {};
}

UniqueFd OpenDeviceNode(const char *path, int flags) {
    // The node is looked at through a descriptor that opens nothing, then opened
    // through that descriptor: what is opened is the node looked at.
    UniqueFd node(open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC));  // path-ok: no open: O_PATH only
    struct stat st;
    if (!node || fstat(node.get(), &st) != 0) {
        return {};
    }
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return {};
    }
    if (!S_ISBLK(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
        return {};
    }
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", node.get());
    return UniqueFd(open(self, (flags & ~O_CREAT) | O_NOCTTY | O_CLOEXEC));  // path-ok: /proc: the node above
}

UniqueFd OpenNoLinksBelow(const char *path, size_t cbTrusted, int flags, mode_t mode) {
    if (!path || !*path || cbTrusted > strlen(path)) {
        errno = path && *path ? EINVAL : ENOENT;
        return {};
    }
    const bool fDir = (flags & O_DIRECTORY) != 0;
    std::string_view rest(path + cbTrusted);
    UniqueFd dir;
    if (cbTrusted == 0) {
        dir.reset(open(rest.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));  // path-ok: root or cwd
    } else {
        // The folder the caller trusts, reached as it names it.
        const std::string trusted(path, cbTrusted);
        dir.reset(open(trusted.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));  // path-ok: the caller's own folder
    }
    if (!dir) {
        return {};
    }
    while (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    }
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        while (!rest.empty() && rest.front() == '/') {
            rest.remove_prefix(1);
        }
        if (!rest.empty()) {
            UniqueFd next(openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));  // path-ok: a step of the walk
            if (!next) {
                if (errno == ENOTDIR) {
                    struct stat st;
                    if (fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                        errno = ELOOP;
                    }
                }
                return {};
            }
            dir = std::move(next);
            continue;
        }
        const int open_flags = flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        UniqueFd fd(openat(dir.get(), name.c_str(), open_flags, mode));  // path-ok: the walk's last step
        struct stat st;
        if (!fd || fstat(fd.get(), &st) != 0) {
            return {};
        }
        if (fDir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
            return {};
        }
        // Blocking again, unless the caller asked otherwise.
        fcntl(fd.get(), F_SETFL, (fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) | (flags & O_NONBLOCK));
        return fd;
    }
    // A path of slashes only ("/"), or one ending in a slash after its last name.
    if (!fDir) {
        errno = EISDIR;
        return {};
    }
    return UniqueFd(openat(dir.get(), ".", (flags & ~O_CREAT) | O_NOCTTY | O_CLOEXEC));  // path-ok: the walk's end
}

UniqueFd OpenNoLinks(const char *path, int flags) { return OpenNoLinksBelow(path, 0, flags | O_CLOEXEC); }

size_t FolderLength(const char *path) {
    const char *slash = path ? strrchr(path, '/') : nullptr;
    return slash ? static_cast<size_t>(slash - path) : 0;
}

DIR *OpenDirNoLinksBelow(const char *path, size_t cbTrusted) {
    UniqueFd fd = OpenNoLinksBelow(path, cbTrusted, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd ? fdopendir(fd.get()) : nullptr;
    if (dir) {
        fd.release();
    }
    return dir;
}

}  // namespace vlibc
