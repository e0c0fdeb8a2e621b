// The walk of a share folder before it is encrypted: the encrypted names of
// the share must fit, so no file or folder name may be longer than 143 bytes.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "share_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/log.h"

VLIBC_UNIT("share_name_len_check");

namespace {

constexpr size_t kNameMax = 143;
constexpr long kEventFolder = 0x11800D14;
constexpr long kEventFile = 0x11800D15;

// The folders walked have shorter paths, which bounds the walk's depth (and the descriptors it
// holds) at half as many levels; no program could name an entry below them.
constexpr size_t kPathMax = 4096;

using WalkFn = std::function<int(const char *, const struct stat *, int, struct FTW *)>;

// The names of the open folder fd ("." and ".." left out); false when it cannot be read.  The
// stream is closed before the walk goes on, so that a level of the walk holds one descriptor.
bool Names(int fd, std::vector<std::string> *pNames) {
    const int dupFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *d = dupFd >= 0 ? fdopendir(dupFd) : nullptr;
    if (!d) {
        if (dupFd >= 0) {
            close(dupFd);
        }
        return false;
    }
    vlibc::ScopeExit closeDir([d] { closedir(d); });
    while (const dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            pNames->emplace_back(e->d_name);
        }
    }
    return true;
}

// The entries of the open folder fd at path (a folder of the given level), each looked at and
// opened from fd without following a link.  fn's first non-zero answer, or 0.
int WalkFolder(int fd, const std::string &path, int level, const WalkFn &fn) {
    std::vector<std::string> names;
    if (!Names(fd, &names)) {
        return 0;  // reported as unreadable already
    }
    for (const std::string &name : names) {
        const std::string entry = path + "/" + name;
        struct FTW ftw {int(path.size() + 1), level + 1};
        struct stat st {};
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (int rc = fn(entry.c_str(), &st, FTW_NS, &ftw)) {
                return rc;
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (int rc = fn(entry.c_str(), &st, S_ISLNK(st.st_mode) ? FTW_SL : FTW_F, &ftw)) {
                return rc;
            }
            continue;
        }
        // path-ok: a step of a walk from its folder's descriptor, no link followed
        vlibc::UniqueFd sub(openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat now {};
        if (sub && fstat(sub.get(), &now) == 0) {
            st = now;  // the folder entered
        }
        if (int rc = fn(entry.c_str(), &st, sub ? FTW_D : FTW_DNR, &ftw)) {
            return rc;
        }
        if (sub && entry.size() < kPathMax) {
            if (int rc = WalkFolder(sub.get(), entry, level + 1, fn)) {
                return rc;
            }
        }
    }
    return 0;
}

}  // namespace

namespace vexoshare {

int WalkNoLinks(const char *szTop, const WalkFn &fn) {
    // path-ok: the share's own folder, in its volume's root (root's alone); O_DIRECTORY never blocks
    vlibc::UniqueFd top(open(szTop, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!top || fstat(top.get(), &st) != 0) {
        return -1;
    }
    std::string path(szTop);
    const size_t slash = path.rfind('/');
    struct FTW ftw {int(slash == std::string::npos ? 0 : slash + 1), 0};
    if (int rc = fn(path.c_str(), &st, FTW_D, &ftw)) {
        return rc;
    }
    return WalkFolder(top.get(), path, 0, fn);
}

}  // namespace vexoshare

extern "C" int VEXOShareNameLenCheck(const char *szPath, const struct stat *, int type, struct FTW *) {
    if ((type != FTW_F && type != FTW_D) || !szPath) {
        return 0;
    }
    std::string_view path(szPath);
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.size() <= kNameMax) {
        return 0;
    }
    VEXOLogSet1(1, 3, type == FTW_D ? kEventFolder : kEventFile, szPath, "", "", "");
    VLIBC_ERR(VEXO_E_SHARE_NAME_TOO_LONG);
    return 1;
}
