// The snapshot-origin paths of the volumes of a list, from the devices that exist.
#include <stdio.h>
#include <sys/stat.h>

#include "vexo/snap_origin.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("snap_origin_path_fill");

extern "C" int VEXOSnapOriginPathFill(SPACE_INFO *pList) {
    if (!pList) {
        return -1;
    }
    for (SPACE_INFO *space = pList; space; space = space->pNext) {
        if (space->spaceType != SPACE_TYPE_VOLUME) {
            continue;
        }
        vlibc::UniqueMalloc<char> path(VEXOSnapOriginPathGet(space->szReferencePath));
        struct stat st;
        if (path.get() && stat(path.get(), &st) == 0 && S_ISBLK(st.st_mode)) {  // path-ok: a device node
            snprintf(space->szSnapOriginPath, sizeof space->szSnapOriginPath, "%s", path.get());
        }
    }
    return 0;
}
