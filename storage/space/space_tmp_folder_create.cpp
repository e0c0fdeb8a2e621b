// The /tmp/space folder of the space map and status files.
//
// /tmp/space is a fixed name in /tmp, where anyone may have made an entry first: a folder of
// their own holding a forged map, a FIFO at the map's name, a link to a folder of their
// choice for the space locks.  It is taken only as a directory of root's own that nobody else
// may write in, never through a link; root's folder takes the place of anything else there in
// one step (a folder of root's left open to others too: anyone could have planted its files),
// and only then is what stood there removed.  Its mode is set by chmod: the process's
// file-creation mask is left as it is.
#include <errno.h>
#include <sys/stat.h>

#include "space_internal.h"
#include "vexo/space_lock.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_tmp_folder_create");

extern "C" int VEXOSpaceTmpFolderCreate(void) {
    bool replaced = false;
    const vlibc::UniqueFd fd = vlibc::OwnFolder(VEXO_SPACE_TMP_DIR, 0755, &replaced);
    if (replaced) {
        VLIBC_LOG(LOG_ERR, "%s was not a directory of root's own: removed and made anew", VEXO_SPACE_TMP_DIR);
    }
    if (!fd) {
        VLIBC_LOG(LOG_ERR, "Failed to mkdir : /tmp/space , errno=%m");
        return -1;
    }
    return 0;
}

namespace vexospace {

bool SpaceTmpFolderUsable() {
    struct stat st;
    if (lstat(VEXO_SPACE_TMP_DIR, &st) != 0) {
        return false;
    }
    if (S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0) {
        return true;
    }
    bool replaced = false;
    const vlibc::UniqueFd fd = vlibc::OwnFolder(VEXO_SPACE_TMP_DIR, 0755, &replaced);
    if (replaced) {
        VLIBC_LOG(LOG_ERR, "%s was not a directory of root's own: removed and made anew", VEXO_SPACE_TMP_DIR);
    }
    return bool(fd);
}

}  // namespace vexospace
