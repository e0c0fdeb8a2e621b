// Removes the start scripts that packages left in the common start-script
// folder once the package has a folder of its own.
#include <glob.h>
#include <stdio.h>
#include <unistd.h>

#include "updater_lib_internal.h"

UPDLIB_UNIT();

extern "C" int UpdatePackageRcScripts(void) {
    char pattern[4096];
    snprintf(pattern, sizeof(pattern), "%s/*.sh", "/usr/local/etc/rc.d");
    glob_t g{};
    // Nothing listed (no script, no folder) leaves nothing to delete: success.
    if (glob(pattern, GLOB_ERR, nullptr, &g) != 0) {  // path-ok: root's own /usr/local/etc/rc.d
        globfree(&g);
        return 0;
    }
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        const char *script = g.gl_pathv[i];
        const char *slash = strrchr(script, '/');
        char pkg[4096];
        snprintf(pkg, sizeof(pkg), "%s/%s", "/var/packages", slash ? slash + 1 : script);
        size_t cch = strlen(pkg);
        if (cch > 3) {
            pkg[cch - 3] = '\0';
        }
        if (access(pkg, F_OK) == 0) {  // path-ok: root's own /var/packages
            unlink(script);  // path-ok: root's own /usr/local/etc/rc.d
        }
    }
    globfree(&g);
    return 0;
}
