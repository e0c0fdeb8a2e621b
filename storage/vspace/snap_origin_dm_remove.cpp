// Removing the snapshot-origin device of a volume.
#include <string.h>

#include "snap_origin_internal.h"
#include "vexo/snap_origin.h"
#include "vlibc/str.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Recomputes name and path from the reference path, and runs dmsetup remove only when that path
// equals the recorded one.
VLIBC_UNIT("snap_origin_dm_remove");

extern "C" int VEXOSnapOriginDmRemove(const char *szReferencePath, const char *szRecordedPath) try {
    if (!szReferencePath || !szRecordedPath) {
        return -1;
    }
    // The name is what dmsetup takes; the path serves only for the comparison with the record.
    vlibc::UniqueMalloc<char> name(VEXOSnapOriginNameGet(szReferencePath));
    vlibc::UniqueMalloc<char> path(VEXOSnapOriginPathGet(szReferencePath));
    if (!name.get() || !path.get()) {
        return -1;
    }
    // A stale record must not remove another volume's origin.
    if (strcmp(path.get(), szRecordedPath) != 0) {
        return -1;
    }
    // A command line too long for kCmdBuf also ends in -1, without a run.
    return vexosnap::DmRun(vexosnap::DmNameCommand("dmsetup remove %s  2>&1 > %s", "remove", name.get())) ? 0 : -1;
}
VLIBC_CATCH_ALL(-1)
