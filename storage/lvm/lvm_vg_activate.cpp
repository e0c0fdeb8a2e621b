// Activating and deactivating volume groups.
#include "lvm_internal.h"

VLIBC_UNIT("lvm_vg_activate");

namespace {

int Change(const char *flag, const char *szVgPath) {
    const char *vg = szVgPath ? szVgPath : "";
    std::string cmd;
    const bool fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/vgchange %s %s > /dev/null 2>&1", flag, vg);
    if (vlibc::ProcRunLine(fit, {"/sbin/vgchange", flag, vg}) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to do '%s'", fit ? cmd.c_str() : "/sbin/vgchange");
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOLvmVgActivate(const char *szVgPath) try { return Change("-ay", szVgPath); }
VLIBC_CATCH_ALL(-1)

extern "C" int VEXOLvmVgDeactivate(const char *szVgPath) try { return Change("-an", szVgPath); }
VLIBC_CATCH_ALL(-1)
