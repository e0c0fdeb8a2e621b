#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "vlibc/proc.h"
#include "vlibc_internal.h"

VLIBC_UNIT("proc_module_is_load");

// The /sys/module entry of the name is there but is no directory.
static constexpr int kErrNotModuleDir = 0xA000;

extern "C" int VLIBCProcModuleIsLoad(const char *szName) try {
    if (!szName || !*szName) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string path = std::string("/sys/module/") + szName;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {  // path-ok: the kernel's /sys
        if (errno == ENOENT) {
            return 0;
        }
        VLIBC_ERR(VLIBC_E_STAT);
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        VLIBC_ERR(kErrNotModuleDir);
        return -1;
    }
    return 1;
} VLIBC_CATCH_ALL(-1)
