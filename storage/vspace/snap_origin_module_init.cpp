// The once-per-boot clean-up of stale snapshot-origin devices.
#include <sys/stat.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "vexo/snap_origin.h"

VLIBC_UNIT("snap_origin_module_init");

namespace {

// A fixed command line, run by the shell as system() would.
bool System(const std::string &cmd) {
    // path-ok: the fixed command lines of this unit
    return vlibc::ProcRunLine(true, {"/bin/sh", "-c", cmd}, vlibc::ProcRedirect{}) == 0;
}

}  // namespace

extern "C" int VEXOSnapOriginModuleInit(void) try {
    struct stat st;
    if (stat(VEXO_SNAP_ORIGIN_INIT_MARK, &st) == 0 || errno != ENOENT) {
        return 0;
    }
    if (System("rm -rf /dev/mapper/vol*-origin")) {  // path-ok: root's own /dev/mapper
        std::string touch;
        if (vlibc::FormatFit(touch, 128, "touch %s", VEXO_SNAP_ORIGIN_INIT_MARK)) {
            System(touch);  // path-ok: a fixed command line
        }
    }
    return 0;
}
VLIBC_CATCH_ALL(0)
