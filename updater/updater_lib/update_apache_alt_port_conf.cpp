// Adds "RewriteOptions Inherit" after every "RewriteEngine on" of the web
// server's alternate-port sites.
#include <unistd.h>

#include "updater_lib_internal.h"
#include "vlibc/proc.h"

UPDLIB_UNIT();

extern "C" int UpdateApacheAltPortConf(void) {
    constexpr char kAvailable[] = "/usr/vexo/etc/sites-available";
    constexpr char kEnabled[] = "/usr/vexo/etc/sites-enabled";
    if (access(kAvailable, F_OK) != 0 && access(kEnabled, F_OK) != 0) {
        return 0;
    }
    // In the sed expression backslash-n stands for a new line.
    const char *const argv[] = {"/bin/busybox",
                                "find",
                                kAvailable,
                                kEnabled,
                                "-type",
                                "f",
                                "-name",
                                "*.alt_port*",
                                "-exec",
                                "sed",
                                "-i",
                                "s/RewriteEngine on/RewriteEngine on\\nRewriteOptions Inherit/g",
                                "{}",
                                ";",
                                nullptr};
    // path-ok: root's own /usr/vexo/etc folders and a fixed expression
    if (VLIBCExecv("/bin/busybox", const_cast<char *const *>(argv), 1) != 0) {
        UPDLIB_LOG("Fail to UpdateApacheAltPortConf");
    }
    return 0;
}
