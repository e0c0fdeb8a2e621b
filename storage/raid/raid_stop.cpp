// Stopping an md array.
#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/text.h"

// Stops an array by running mdadm -S on its path and succeeds only when the command returns 0.
VLIBC_UNIT("raid_stop");

extern "C" int VEXORaidStop(const char *szMdPath) try {
    // A path that reads as an option is refused, because mdadm would take it for a switch.
    if (!szMdPath || vlibc::IsOptionText(szMdPath)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string cmd;
    const bool fit = vlibc::FormatFit(cmd, 128, "/sbin/mdadm -S %s > /dev/null 2>&1", szMdPath);
    if (vexoraid::RunLine(fit, {vexoraid::kMdadm, "-S", szMdPath}) != 0) {  // path-ok: a device node
        VLIBC_LOG(LOG_ERR, "Failed to mdadm stop '%s'", szMdPath);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
