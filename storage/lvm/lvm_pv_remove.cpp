// Removing a physical volume's label.
#include "lvm_internal.h"

// Runs pvremove on a device; the doubled -f wipes the label even while a group still uses it, and
// -y answers the prompts. VEXOLvmPvRemoveAll counts the 0 returns to decide on another pass.
VLIBC_UNIT("lvm_pv_remove");

extern "C" int VEXOLvmPvRemove(const char *szDevice) try {
    if (!szDevice || vlibc::IsOptionText(szDevice)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string cmd;
    const bool fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/pvremove -ff -y %s > /dev/null 2>&1", szDevice);
    if (vlibc::ProcRunLine(fit, {vexolvm::kPvremove, "-ff", "-y", szDevice}) != 0) {  // path-ok: a device node
        VLIBC_LOG(LOG_ERR, "Failed to pvremove '%s'", szDevice);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
