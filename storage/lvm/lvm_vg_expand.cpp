// Adding a physical volume to a volume group.
#include "lvm_internal.h"

VLIBC_UNIT("lvm_vg_expand");

extern "C" int VEXOLvmVgExpand(const char *szVgPath, const char *szDevice) try {
    if (!szVgPath || !szDevice || vlibc::IsOptionText(szVgPath) || vlibc::IsOptionText(szDevice)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string cmd;
    const bool fit =
        vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/vgextend %s %s > /dev/null 2>&1", szVgPath, szDevice);
    // path-ok: a volume-group path and a device node
    if (vlibc::ProcRunLine(fit, {"/sbin/vgextend", szVgPath, szDevice}) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to do '%s'", fit ? cmd.c_str() : "/sbin/vgextend");
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
