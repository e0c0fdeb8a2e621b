// Giving a volume's snapshot origin the size of the device below it.
#include "snap_origin_internal.h"
#include "vexo/snap_origin.h"
#include "vlibc/str.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("snap_origin_resize");

namespace {

bool Run(const vexosnap::DmCommand &cmd, const char *szDevBelow) {
    if (vexosnap::DmRun(cmd)) {
        return true;
    }
    VLIBC_LOG(LOG_ERR, "Update size of snapshot-origin of %s fail\n", szDevBelow);
    VLIBC_LOG(LOG_ERR, " in executing: %s\n", cmd.line.c_str());
    return false;
}

}  // namespace

extern "C" int VEXOSnapOriginResize(SPACE_INFO *pSpace, const char *szDevBelow) try {
    if (!pSpace || !szDevBelow || !pSpace->szSnapOriginPath[0]) {
        return 0;
    }
    vlibc::UniqueMalloc<char> name(VEXOSnapOriginNameGet(pSpace->szReferencePath));
    if (!name.get()) {
        VLIBC_LOG(LOG_ERR, "Can't parse Volume %s\n", pSpace->szReferencePath);
        return -1;
    }
    const vexosnap::DmCommand reload =
        vexosnap::DmTableCommand("echo 0 %lld snapshot-origin %s | dmsetup reload %s 2>&1 > %s", "reload",
                                 VEXODeviceSectorsGet(szDevBelow), szDevBelow, name.get());
    const vexosnap::DmCommand suspend = vexosnap::DmNameCommand("dmsetup suspend %s  2>&1 > %s", "suspend", name.get());
    const vexosnap::DmCommand resume = vexosnap::DmNameCommand("dmsetup resume %s  2>&1 > %s", "resume", name.get());
    if (!Run(reload, szDevBelow) || !Run(suspend, szDevBelow)) {  // path-ok: device-mapper names and device nodes
        return -1;
    }
    if (!Run(resume, szDevBelow)) {  // path-ok: device-mapper names and device nodes
        // The device is suspended and all I/O to the volume waits: drop the table that did
        // not go live and resume on the one it had, so the volume goes on working.
        const vexosnap::DmCommand clear = vexosnap::DmNameCommand("dmsetup clear %s  2>&1 > %s", "clear", name.get());
        if (!vexosnap::DmRun(clear)) {
            VLIBC_LOG(LOG_ERR, "failed in executing: %s", clear.line.c_str());
        }
        if (!vexosnap::DmRun(resume)) {
            VLIBC_LOG(LOG_ERR, "snapshot-origin of %s stays suspended: %s failed again", szDevBelow,
                      resume.line.c_str());
        }
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
