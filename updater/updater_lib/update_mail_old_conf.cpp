// Keeps the configuration of the old mail server for the mail package.
#include <stdlib.h>

#include "updater_lib_internal.h"
#include "vlibc/impl/file_image.h"

UPDLIB_UNIT();

namespace {

// A copy of one file of the old mail server, replacing whatever is at its name (never
// written through a link); whether it worked is not examined.
void Keep(const char *szName) {
    const std::string from = std::string("/usr/vexo/maildepot/etc/") + szName;
    const std::string to = std::string("/usr/vexo/etc/packages/PostDepot/OldConf/") + szName;
    (void)vlibc::ReplaceWithCopy(kUnit, from.c_str(), to.c_str(), 0644);
}

}  // namespace

extern "C" int UpdateMailOldConf(void) {
    if (system("/bin/mkdir -p /usr/vexo/etc/packages/PostDepot/OldConf > /dev/null 2>&1") != 0) {
        UPDLIB_LOG("backup aliases failed.");
    }
    Keep("aliases");
    Keep("main.cf");
    Keep("master.cf");
    Keep("dovecot.conf");
    return 0;
}
