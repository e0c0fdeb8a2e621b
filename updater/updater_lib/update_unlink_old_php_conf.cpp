// Deletes the PHP settings of the old web server.
#include <errno.h>
#include <unistd.h>

#include "updater_lib_internal.h"

UPDLIB_UNIT();

extern "C" int UpdateUnlinkOldPHPConf(void) {
    int ret = 0;
    if (unlink("/usr/vexo/etc/php.ini") != 0 && errno != ENOENT) {  // path-ok: root's own /usr/vexo/etc
        UPDLIB_LOG("Failed to remove /usr/vexo/etc/php.ini, errno=(%m)");
        ret = -1;
    }
    UPDLIB_LOG("%s, err: %d", "UpdateUnlinkOldPHPConf", ret);
    return ret;
}
