// Removing a volume group and its /dev directory.
#include "lvm_internal.h"

VLIBC_UNIT("lvm_vg_remove");

extern "C" int VEXOLvmVgRemove(const char *szVgPath) try {
    if (!vexolvm::IsVgPath(szVgPath)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string cmd;
    bool fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/vgremove -f %s > /dev/null 2>&1", szVgPath);
    if (vlibc::ProcRunLine(fit, {vexolvm::kVgremove, "-f", szVgPath}) != 0) {  // path-ok: a volume-group path under /dev
        VLIBC_LOG(LOG_ERR, "Failed to vgremove '%s'", szVgPath);
        return -1;
    }
    // path-ok: the volume group's folder in root's own /dev
    fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/bin/rm -rf %s > /dev/null 2>&1", szVgPath);
    // path-ok: an LVM volume-group folder under root's /dev
    if (vlibc::ProcRunLine(fit, {vexolvm::kRm, "-rf", szVgPath}) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to rm -rf '%s'", szVgPath);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
