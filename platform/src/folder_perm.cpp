// The folder-permission call, which this kernel lacks.
#include "platform/folder_perm.h"

#include <errno.h>

namespace platform {

int FolderPermCall(const char *path, int, int) noexcept {
    errno = path ? ENOSYS : EFAULT;
    return -1;
}

}  // namespace platform
