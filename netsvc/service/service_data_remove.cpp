// Removing a service's data folder below a folder of the service's own user (@database is that
// user's), every step from a descriptor of the folder it works in.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "service_data_internal.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"

namespace vexosvc {

bool RemoveTreeBelow(const std::string &path, size_t cbTrusted) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        errno = EINVAL;
        return false;
    }
    const std::string holderPath = slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    const vlibc::UniqueFd holder(vlibc::OpenNoLinksBelow(holderPath.c_str(), std::min(cbTrusted, holderPath.size()),
                                                         O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!holder) {
        return errno == ENOENT;
    }
    struct stat st {};
    if (fstatat(holder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlinkat(holder.get(), name.c_str(), 0) == 0 || errno == ENOENT;
    }
    // path-ok: the folder to empty, no link, checked to be the one found
    const vlibc::UniqueFd top(openat(holder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
    return unlinkat(holder.get(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace vexosvc
