// Creating the snapshot-origin device of a volume.
#include <stdio.h>

#include "snap_origin_internal.h"
#include "vexo/snap_origin.h"
#include "vlibc/str.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Derives the device's name and path from the reference path, sizes the origin to the device below
// and has dmsetup create it through DmRun. The path reaches the caller's buffer only on success.
VLIBC_UNIT("snap_origin_dm_create");

extern "C" int VEXOSnapOriginDmCreate(const char *szDevBelow, const char *szReferencePath, char *szOut,
                                      int cbOut) try {
    if (!szDevBelow || !szReferencePath || !szOut) {
        return -1;
    }
    // "/volume3" gives vol3-origin and /dev/mapper/vol3-origin; a path without a positive volume
    // number gives null and stops here.
    vlibc::UniqueMalloc<char> name(VEXOSnapOriginNameGet(szReferencePath));
    vlibc::UniqueMalloc<char> path(VEXOSnapOriginPathGet(szReferencePath));
    if (!name.get() || !path.get()) {
        return -1;
    }
    const vexosnap::DmCommand cmd =
        vexosnap::DmTableCommand("echo 0 %lld snapshot-origin %s | dmsetup create %s 2>&1 > %s", "create",
                                 VEXODeviceSectorsGet(szDevBelow), szDevBelow, name.get());
    if (!vexosnap::DmRun(cmd)) {
        VLIBC_LOG(LOG_ERR, "Creating snapshot-origin of [%s] is failed\n", cmd.line.c_str());
        return -1;
    }
    // A cbOut of 0 or less becomes size 0, with which snprintf writes nothing.
    snprintf(szOut, cbOut > 0 ? static_cast<size_t>(cbOut) : 0, "%s", path.get());
    return 0;
}
VLIBC_CATCH_ALL(-1)
