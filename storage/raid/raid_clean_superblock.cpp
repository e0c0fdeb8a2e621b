// Wiping the RAID superblock of one device.
#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/text.h"

// Erases the md superblock of one device through mdadm and turns a non-zero status into -1. Text
// that looks like an option is refused first, as mdadm would read it as a switch and not as a
// device.
VLIBC_UNIT("raid_clean_superblock");

extern "C" int VEXORaidCleanSuperblock(const char *szDevPath) try {
    if (!szDevPath || vlibc::IsOptionText(szDevPath)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string cmd;
    const bool fit = vlibc::FormatFit(cmd, 128, "/sbin/mdadm --zero-superblock %s > /dev/null 2>&1", szDevPath);
    if (vexoraid::RunLine(fit, {vexoraid::kMdadm, "--zero-superblock", szDevPath}) != 0) {  // path-ok: a device node
        VLIBC_LOG(LOG_ERR, "Failed to zero RAID superblock '%s'", szDevPath);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
