// Deletes the settings file of the old manufacturing utility.
#include <errno.h>
#include <unistd.h>

#include "updater_lib_internal.h"

UPDLIB_UNIT();

extern "C" int UpdateUnlinkManUtil(void) {
    constexpr char kPath[] = "/usr/vexo/etc/manutil.conf";
    int ret = 0;
    if (unlink(kPath) != 0 && errno != ENOENT) {  // path-ok: root's own /usr/vexo/etc
        UPDLIB_LOG("Failed to update [%s], errno=%m", kPath);
        ret = -1;
    }
    UPDLIB_LOG("%s, err: %d", "UpdateUnlinkManUtil", ret);
    return ret;
}
