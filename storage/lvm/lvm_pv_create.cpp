// Making a device a physical volume.
#include "lvm_internal.h"

// Runs pvcreate on a device without asking: the doubled -f takes even one that still belongs to a
// group, and -y answers the prompts.
VLIBC_UNIT("lvm_pv_create");

extern "C" int VEXOLvmPvCreate(const char *szDevice) try {
    if (!szDevice || vlibc::IsOptionText(szDevice)) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    std::string meta;
    // Used for the line only; the words below repeat the 512K, so the two must change together.
    vlibc::FormatFit(meta, 64, "--metadatasize %dK", 512);
    std::string cmd;
    const bool fit =
        vlibc::FormatFit(cmd, vexolvm::kCmdBuf, "/sbin/pvcreate -ff -y %s %s > /dev/null 2>&1", meta.c_str(), szDevice);
    // path-ok: a device node
    if (vlibc::ProcRunLine(fit, {"/sbin/pvcreate", "-ff", "-y", "--metadatasize", "512K", szDevice}) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to '%s'", fit ? cmd.c_str() : "/sbin/pvcreate");
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
