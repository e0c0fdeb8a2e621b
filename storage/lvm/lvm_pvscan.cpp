// Rescanning the disks for physical volumes.
#include "lvm_internal.h"

// Runs lvm pvscan with its output silenced; each pass of VEXOLvmPvRemoveAll starts with it and
// gives up if it fails.
VLIBC_UNIT("lvm_pvscan");

extern "C" int VEXOLvmPvscan(void) try {
    static const char kCmd[] = "/sbin/lvm pvscan > /dev/null 2>&1";
    int wait = 0;
    if (vlibc::ProcRunLine(true, {"/sbin/lvm", "pvscan"}, vlibc::kRedirectQuiet, &wait) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to '%s', errno=[%d]", kCmd, wait);
        return -1;
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
