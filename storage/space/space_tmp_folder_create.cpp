// The /tmp/space folder of the space map and status files.
#include <sys/stat.h>

#include "vexo/space_lock.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("space_tmp_folder_create");

extern "C" int VEXOSpaceTmpFolderCreate(void) {
    // The space files are shared with the other storage processes: everything made from
    // here on gets the modes it asks for, not less.
    umask(0);
    if (mkdir(VEXO_SPACE_TMP_DIR, 0755) != 0 && errno != EEXIST) {
        VLIBC_LOG(LOG_ERR, "Failed to mkdir : /tmp/space , errno=%m");
        return -1;
    }
    return 0;
}
