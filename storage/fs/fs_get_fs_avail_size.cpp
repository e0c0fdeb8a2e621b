// Bytes available to users on the file system that holds a path.
#include <sys/vfs.h>
#include <syslog.h>

#include "vexo/fs.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("fs_get_fs_avail_size");

extern "C" uint64_t VEXOFSAvailSizeGet(const char *szPath) {
    if (!szPath) {
        syslog(LOG_ERR, "%s(%d)bad parameter", "VEXOFSAvailSizeGet", __LINE__);
        return 0;
    }
    struct statfs st;
    // path-ok: the size of the file system the caller names; nothing is changed through it
    if (statfs(szPath, &st) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(st.f_bsize) * static_cast<uint64_t>(st.f_bavail);
}
