// Keeps the configuration of the old mail server for the mail package.
#include <stdlib.h>

#include "updater_lib_internal.h"
#include "vlibc/proc.h"

UPDLIB_UNIT();

extern "C" int UpdateMailOldConf(void) {
    constexpr char kTarget[] = "/usr/vexo/etc/packages/PostDepot/OldConf/";
    if (system("/bin/mkdir -p /usr/vexo/etc/packages/PostDepot/OldConf > /dev/null 2>&1") != 0) {
        UPDLIB_LOG("backup aliases failed.");
    }
    if (VLIBCExec("/bin/cp", "/usr/vexo/maildepot/etc/aliases", kTarget, nullptr) < 0) {
        UPDLIB_LOG("backup aliases failed.");
    }
    if (VLIBCExec("/bin/cp", "/usr/vexo/maildepot/etc/main.cf", kTarget, nullptr) < 0) {
        UPDLIB_LOG("backup main.cf failed.");
    }
    if (VLIBCExec("/bin/cp", "/usr/vexo/maildepot/etc/master.cf", kTarget, nullptr) < 0) {
        UPDLIB_LOG("backup master.cf failed.");
    }
    if (VLIBCExec("/bin/cp", "/usr/vexo/maildepot/etc/dovecot.conf", kTarget, nullptr) < 0) {
        UPDLIB_LOG("backup dovecot.conf failed.");
    }
    return 0;
}
