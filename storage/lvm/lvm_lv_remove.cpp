// Removing a logical volume.
#include "lvm_internal.h"

// Runs lvremove on the group path and the volume name joined by a slash, so /dev/vg1 and lv give
// /dev/vg1/lv; -f drops the confirmation prompt.
VLIBC_UNIT("lvm_lv_remove");

extern "C" int VEXOLvmLvRemove(const char *szVgPath, const char *szLvName) try {
    if (!szVgPath || !szLvName || vlibc::IsOptionText(szVgPath)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string cmd;
    // cmd is built for its length check alone; the log names the volume instead.
    const bool fit =
        vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/lvremove -f %s/%s > /dev/null 2>&1", szVgPath, szLvName);
    // path-ok: an LVM volume path under /dev
    if (vlibc::ProcRunLine(fit, {vexolvm::kLvremove, "-f", std::string(szVgPath) + "/" + szLvName}) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to lvremove %s/%s", szVgPath, szLvName);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
