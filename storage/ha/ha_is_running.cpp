// Whether high availability runs on this unit.
#include <sys/stat.h>
#include <unistd.h>

#include "vexo/ha.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ha_is_running");

namespace {

// A marker counts only when root (or this user) made it: another user's entry at its name in
// /tmp says nothing (and one at the name of the marker made here is replaced).
bool Present(const char *path) {
    struct stat st;
    // path-ok: a marker name in sticky /tmp, not followed: only root's or this user's entry counts
    return lstat(path, &st) == 0 && (st.st_uid == 0 || st.st_uid == geteuid());
}

}  // namespace

extern "C" int VEXOHAIsRunning(void) {
    if (Present(VEXO_HA_RUNNING_MARK)) {
        return 1;
    }
    if (Present(VEXO_HA_NOT_RUNNING_MARK)) {
        return 0;
    }
    if (VLIBCConfSupportCheck("support_ha") == 1 && VLIBCFileCheckKeyValue(VLIBC_INFO_CONF, "runha", "yes", 0) == 1) {
        return 1;
    }
    // The answer is kept for the next callers.
    vlibc::OpenFixedName(VEXO_HA_NOT_RUNNING_MARK, O_WRONLY, vlibc::FixedName::kCreate);
    return 0;
}
