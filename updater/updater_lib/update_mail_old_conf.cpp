// Keeps the configuration of the old mail server for the mail package.
#include <stdlib.h>

#include "updater_lib_internal.h"
#include "vlibc/proc.h"

UPDLIB_UNIT();

extern "C" int UpdateMailOldConf(void) {
    constexpr char kTarget[] = "/usr/vexo/etc/packages/PostDepot/OldConf/";
    static constexpr struct {
        const char *file;
        const char *failed;
    } kCopies[] = {
        {"/usr/vexo/maildepot/etc/aliases", "backup aliases failed."},
        {"/usr/vexo/maildepot/etc/main.cf", "backup main.cf failed."},
        {"/usr/vexo/maildepot/etc/master.cf", "backup master.cf failed."},
        {"/usr/vexo/maildepot/etc/dovecot.conf", "backup dovecot.conf failed."},
    };
    // path-ok: a fixed command line in root's own folders
    if (system("/bin/mkdir -p /usr/vexo/etc/packages/PostDepot/OldConf > /dev/null 2>&1") != 0) {
        UPDLIB_LOG("backup aliases failed.");
    }
    for (const auto &c : kCopies) {
        if (VLIBCExec("/bin/cp", c.file, kTarget, nullptr) < 0) {  // path-ok: root's own folders, named in full
            UPDLIB_LOG("%s", c.failed);
        }
    }
    return 0;
}
