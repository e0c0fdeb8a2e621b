// Activating and deactivating volume groups.
#include "lvm_internal.h"

VLIBC_UNIT("lvm_vg_activate");

namespace {

// Runs vgchange with the flag for the line cmd stands for.
int Change(bool fit, const std::string &cmd, const char *flag, const char *vg) {
    if (vlibc::IsOptionText(vg)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    if (vlibc::ProcRunLine(fit, {"/sbin/vgchange", flag, vg}) != 0) {  // path-ok: a volume-group name and an option
        VLIBC_LOG(LOG_ERR, "Failed to do '%s'", fit ? cmd.c_str() : "/sbin/vgchange");
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOLvmVgActivate(const char *szVgPath) try {
    const char *vg = szVgPath ? szVgPath : "";
    std::string cmd;
    const bool fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/vgchange -ay %s > /dev/null 2>&1", vg);
    return Change(fit, cmd, "-ay", vg);
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOLvmVgDeactivate(const char *szVgPath) try {
    const char *vg = szVgPath ? szVgPath : "";
    std::string cmd;
    const bool fit = vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/vgchange -an %s > /dev/null 2>&1", vg);
    return Change(fit, cmd, "-an", vg);
} VLIBC_CATCH_ALL(-1)
