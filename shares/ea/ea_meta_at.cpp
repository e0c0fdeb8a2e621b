// The steps root takes in a share's metadata folders, where the share's users make entries:
// each from a descriptor of the folder it works in, reached without a link below the share's
// folder, and never by a path that another user could redirect.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ea_copy_internal.h"
#include "vexo/ea.h"
#include "vexo/fs.h"
#include "vlibc/proc.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_meta_at");

namespace {

constexpr std::string_view kVolumePrefix = "/volume";
constexpr size_t kFinderInfoBytes = 32;
constexpr size_t kFinderFlagsAt = 8;
constexpr unsigned char kFinderHidden = 0x40;

// The end of the component of path that begins at from ('/' included): the next '/' or the end.
size_t ComponentEnd(std::string_view path, size_t from) {
    const size_t slash = path.find('/', from + 1);
    return slash == std::string_view::npos ? path.size() : slash;
}

constexpr int kLinkDepth = 8;

bool Ours(uid_t uid) { return uid == 0 || uid == geteuid(); }

// Whether entry, a name in the folder folder, can be changed by no one but root and this
// process's user: the folder is theirs and nobody else may write in it, or it is sticky and the
// entry is theirs (others may make names there but never rename or remove it).
bool NameFixed(const struct stat &folder, const struct stat &entry) {
    return (Ours(folder.st_uid) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) ||
           ((folder.st_mode & S_ISVTX) && Ours(entry.st_uid));
}

// The length of the part of the absolute path whose every name stands in a folder that no other
// user can change, walked from "/" with descriptors: there nobody else can put a link or swap a
// folder, so it is reached as named.  A link there (root's) counts only when the whole of its
// target is such a path too.  It ends before the first name that another user could change, and
// at ".", ".." or a name that is missing.
size_t FixedLength(std::string_view path, int depth) {
    // path-ok: no open: O_PATH of the root folder
    vlibc::UniqueFd dir(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    size_t fixed = 0;
    size_t at = 0;
    while (dir) {
        while (at < path.size() && path[at] == '/') {
            ++at;
        }
        if (at == path.size()) {
            return path.size();
        }
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string name(path.substr(at, end - at));
        struct stat folder {};
        struct stat entry {};
        if (name == "." || name == ".." || fstat(dir.get(), &folder) != 0 ||
            fstatat(dir.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !NameFixed(folder, entry)) {
            return fixed;
        }
        if (S_ISLNK(entry.st_mode)) {
            std::string target(4096, '\0');
            const ssize_t n = readlinkat(dir.get(), name.c_str(), target.data(), target.size());
            if (depth >= kLinkDepth || n <= 0 || static_cast<size_t>(n) >= target.size()) {
                return fixed;
            }
            target.resize(static_cast<size_t>(n));
            if (target.front() != '/') {
                target = std::string(path.substr(0, at)) + target;
            }
            while (target.size() > 1 && target.back() == '/') {
                target.pop_back();
            }
            if (FixedLength(target, depth + 1) < target.size()) {
                return fixed;
            }
        } else if (!S_ISDIR(entry.st_mode)) {
            return end;
        }
        const int follow = S_ISLNK(entry.st_mode) ? 0 : O_NOFOLLOW;
        // path-ok: no open: O_PATH of a name that no other user can change
        dir.reset(openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | follow));
        fixed = end;
        at = end;
    }
    return fixed;
}

}  // namespace

namespace vexoea {

size_t ShareLength(const char *szPath) {
    std::string_view path(szPath);
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path.starts_with(kVolumePrefix) && path.size() > kVolumePrefix.size()) {
        const size_t volume = ComponentEnd(path, 0);
        if (volume < path.size()) {
            const size_t share = ComponentEnd(path, volume);
            // Inside the share its folder is trusted; the share folder itself lies in the volume.
            return share < path.size() ? share : volume;
        }
    }
    // Elsewhere no text of the path tells where root's folders end: only the folders that no
    // other user can change are followed, never the last name.
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path.front() != '/') {
        return 0;
    }
    return std::min(FixedLength(path, 0), slash);
}

vlibc::UniqueFd OpenHolder(const char *szPath, std::string *pName, const char *szOwner) {
    std::string path(szPath);
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const size_t slash = path.rfind('/');
    *pName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash == std::string::npos) {
        // path-ok: the working folder, for a relative name
        return vlibc::UniqueFd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    const std::string holder = slash == 0 ? std::string("/") : path.substr(0, slash);
    const size_t trusted = szOwner ? HolderLength(path.c_str(), szOwner) : ShareLength(path.c_str());
    return vlibc::OpenNoLinksBelow(holder.c_str(), std::min(trusted, slash), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

vlibc::UniqueFd OpenSelf(const char *szPath, const char *szOwner) {
    std::string name;
    const vlibc::UniqueFd holder = OpenHolder(szPath, &name, szOwner);
    if (!holder) {
        return {};
    }
    // path-ok: no open: O_PATH of a name in the folder opened without links
    vlibc::UniqueFd self(openat(holder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!self || fstat(self.get(), &st) != 0) {
        return {};
    }
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return {};
    }
    return self;
}

bool RemoveAt(int dirFd, const char *szName) {
    struct stat st {};
    if (fstatat(dirFd, szName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlinkat(dirFd, szName, 0) == 0 || errno == ENOENT;
    }
    if (unlinkat(dirFd, szName, AT_REMOVEDIR) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno != ENOTEMPTY && errno != EEXIST) {
        return false;
    }
    // path-ok: the folder to empty, no link
    vlibc::UniqueFd top(openat(dirFd, szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!top || fstat(top.get(), &opened) != 0) {
        return false;
    }
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        errno = EAGAIN;  // another entry took the name meanwhile: it is left alone
        return false;
    }
    if (!vlibc::EmptyFolderAt(top.get(), opened, true)) {
        return false;
    }
    return unlinkat(dirFd, szName, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

int UnlinkNoLinks(const char *szPath, const char *szOwner) {
    std::string name;
    const vlibc::UniqueFd dir = OpenHolder(szPath, &name, szOwner);
    if (!dir) {
        return -1;
    }
    return unlinkat(dir.get(), name.c_str(), 0);
}

int RmdirNoLinks(const char *szPath, const char *szOwner) {
    std::string name;
    const vlibc::UniqueFd dir = OpenHolder(szPath, &name, szOwner);
    if (!dir) {
        return -1;
    }
    return unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR);
}

int RemoveTreeNoLinks(const char *szPath, const char *szOwner) {
    std::string name;
    const vlibc::UniqueFd dir = OpenHolder(szPath, &name, szOwner);
    if (!dir) {
        return -1;
    }
    struct stat st {};
    if (fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    return RemoveAt(dir.get(), name.c_str()) ? 0 : -1;
}

int RenameNoLinks(const char *szOld, const char *szOldOwner, const char *szNew, const char *szNewOwner) {
    std::string oldName;
    std::string newName;
    const vlibc::UniqueFd from = OpenHolder(szOld, &oldName, szOldOwner);
    const vlibc::UniqueFd to = from ? OpenHolder(szNew, &newName, szNewOwner) : vlibc::UniqueFd();
    if (!to) {
        return -1;
    }
    return renameat(from.get(), oldName.c_str(), to.get(), newName.c_str());
}

int MoveAcrossNoLinks(const char *szOption, const char *szOld, const char *szOldOwner, const char *szNew,
                      const char *szNewOwner) {
    std::string oldName;
    std::string newName;
    const vlibc::UniqueFd from = OpenHolder(szOld, &oldName, szOldOwner);
    const vlibc::UniqueFd to = from ? OpenHolder(szNew, &newName, szNewOwner) : vlibc::UniqueFd();
    if (!to) {
        return -1;
    }
    // mv gets both names in the folders root opened, never a path through a folder that the
    // share's users could swap for a link meanwhile.
    const std::string oldArg = FdPath(from.get()) + "/" + oldName;
    const std::string newArg = FdPath(to.get()) + "/" + newName;
    // path-ok: /proc/self/fd: the names in the two folders opened just above, "--" first
    const char *argv[] = {"/bin/mv", szOption, "--", oldArg.c_str(), newArg.c_str(), nullptr};
    vlibc::ProcRedirect redirect = vlibc::kRedirectQuiet;
    redirect.inherit[0] = from.get();
    redirect.inherit[1] = to.get();
    // path-ok: /proc/self/fd/N of the two folders held (inherit) and names in them, "--" first
    const int wait = vlibc::ProcSpawn(argv, redirect);
    return wait == -1 ? -1 : vlibc::ProcExitStatus(wait);
}

int EAMkdirOne(int dirFd, const char *szName, vlibc::UniqueFd *pFd) {
    const bool made = mkdirat(dirFd, szName, 0777) == 0;
    if (!made && errno != EEXIST) {
        VLIBC_ERR(VEXO_E_EA_MKDIR);
        return -1;
    }
    // The share's users can put a link or a file of theirs at the name (or swap the new folder
    // for one): only a folder is opened, never through a link, and only root's new one is
    // given its mode.
    // path-ok: the metadata folder, no link
    vlibc::UniqueFd fd(openat(dirFd, szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || (made && st.st_uid != geteuid())) {
        VLIBC_ERR(VEXO_E_EA_MKDIR);
        return -1;
    }
    if (made) {
        if (fchmod(fd.get(), 0777) != 0) {
            VLIBC_ERR(VLIBC_E_CHILD);
            return -1;
        }
        // The tool gets the folder root made and holds, not its name: the share's users can
        // rename a folder on the way and put a link there meanwhile.
        if (AclToolRun("-set-eadir-acl", fd.get()) < 0) {
            VLIBC_ERR(VLIBC_E_CHILD);
            return -1;
        }
        if (VEXOGetFSType(FdPath(fd.get()).c_str(), 0) == FS_TYPE_HFSPLUS) {
            unsigned char info[kFinderInfoBytes] = {};
            info[kFinderFlagsAt] = kFinderHidden;
            if (fsetxattr(fd.get(), "com.apple.FinderInfo", info, sizeof info, 0) != 0) {
                VLIBC_ERR(VLIBC_E_CHILD);
                return -1;
            }
        }
    }
    if (pFd) {
        *pFd = std::move(fd);
    }
    return 0;
}

}  // namespace vexoea
