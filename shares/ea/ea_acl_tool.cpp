// The maker's ACL tool run on objects root holds: each one handed as "/proc/self/fd/N" of
// a descriptor that this child alone inherits, never as a name that another user could
// point elsewhere between root's steps and the tool's.
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "ea_copy_internal.h"
#include "vexo/ea.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/child_as.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_acl_tool");

namespace vexoea {

std::string FdPath(int fd) {
    char self[40];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return self;
}

int AclToolRun(const char *szOption, int fd, int fd2) {
    if (fd < 0) {
        return -1;
    }
    const std::string first = FdPath(fd);
    const std::string second = fd2 >= 0 ? FdPath(fd2) : std::string();
    std::vector<const char *> argv = {VEXO_EA_ACL_TOOL, szOption, first.c_str()};
    if (fd2 >= 0) {
        argv.push_back(second.c_str());
    }
    argv.push_back(nullptr);
    vlibc::ProcRedirect redirect = vlibc::kRedirectQuiet;
    redirect.inherit[0] = fd;
    redirect.inherit[1] = fd2;
    // path-ok: arguments are /proc/self/fd/N of the folders held (inherit) and the tool's options
    const int wait = vlibc::ProcSpawn(argv.data(), redirect);
    if (wait == -1) {
        return -1;
    }
    return WIFEXITED(wait) ? WEXITSTATUS(wait) : 255;
}

int AclToolRunInFolder(const char *szOption, int dirFd, const char *szName, uid_t uid, gid_t gid) {
    const std::string arg = FdPath(dirFd) + "/" + szName;
    const char *argv[] = {VEXO_EA_ACL_TOOL, szOption, arg.c_str(), nullptr};
    const int inherit[2] = {dirFd, -1};
    const int wait = vlibc::ProcSpawnAsUser(argv, uid, gid, inherit);
    if (wait == -1) {
        return -1;
    }
    return WIFEXITED(wait) ? WEXITSTATUS(wait) : 255;
}

int AclToolRunOnFolders(const char *szOption, const char *szDir, const char *szDir2) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const vlibc::UniqueFd dir = vlibc::OpenNoLinksBelow(szDir, ShareLength(szDir), flags);
    const vlibc::UniqueFd dir2 = szDir2 && dir ? vlibc::OpenNoLinksBelow(szDir2, ShareLength(szDir2), flags)
                                               : vlibc::UniqueFd();
    if (!dir || (szDir2 && !dir2)) {
        return -1;
    }
    return AclToolRun(szOption, dir.get(), szDir2 ? dir2.get() : -1);
}

}  // namespace vexoea
