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
    for (size_t at = path.find("/@eaDir"); at != std::string_view::npos; at = path.find("/@eaDir", at + 1)) {
        const size_t end = at + 7;
        if (end == path.size() || path[end] == '/') {
            return at;
        }
    }
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash;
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

int EAMkdirOne(int dirFd, const char *szName, const char *szShown, vlibc::UniqueFd *pFd) {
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
        const char *argv[] = {VEXO_EA_ACL_TOOL, "-set-eadir-acl", szShown, nullptr};
        if (VLIBCExecv(VEXO_EA_ACL_TOOL, const_cast<char *const *>(argv), 1) < 0) {
            VLIBC_ERR(VLIBC_E_CHILD);
            return -1;
        }
        if (VEXOGetFSType(szShown, 0) == FS_TYPE_HFSPLUS) {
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
