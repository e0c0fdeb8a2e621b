// Switching bad-sector remapping of an md array.
#include <stdlib.h>

#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("raid_bad_sector_remap");

extern "C" int VEXORaidBadSectorRemap(const char *szMdPath, int fOn) try {
    if (!szMdPath) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    int md = -1;
    if (!vexoraid::MdNumberOf(szMdPath, &md)) {
        VLIBC_LOG(LOG_ERR, "invalide path %s, errno=%m", szMdPath);
        return -1;
    }
    // Only numbers on the line: the shell may run it.
    std::string cmd;
    const bool fit = vlibc::FormatFit(cmd, 128, "echo %d > /sys/block/md%d/md/auto_remap", fOn ? 1 : 0, md);
    // path-ok: a command line of numbers only, into the kernel's /sys
    const int status = vexoraid::RunLine(fit, {"/bin/sh", "-c", cmd}, vlibc::ProcRedirect{});
    if (status != 0) {
        VLIBC_LOG(LOG_ERR, "failed to %s, errno=0x%X", cmd.c_str(), status);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
