// Restores the shell profile of the factory and drops the preload list and
// the admin's own profile.
#include "updater_lib_internal.h"
#include "vlibc/proc.h"

UPDLIB_UNIT();

extern "C" int UpdateProfileConf(void) {
    constexpr char kPreload[] = "/etc/ld.so.preload";
    constexpr char kDefault[] = "/etc.defaults/profile";
    constexpr char kProfile[] = "/etc/profile";
    constexpr char kAdminProfile[] = "/var/services/homes/admin/.profile";
    // path-ok: root's own fixed name; rm -f follows no link at it
    if (VLIBCExec("/bin/rm", "-f", kPreload, nullptr) < 0) {
        UPDLIB_LOG("Fail to remove [%s]", kPreload);
    }
    if (VLIBCExec("/bin/cp", "-f", kDefault, kProfile, nullptr) < 0) {  // path-ok: root's own folders, named in full
        UPDLIB_LOG("Fail to cp [%s] to [%s]", kDefault, kProfile);
    }
    // path-ok: a fixed name in the admin's home below root's folders; rm -f removes the entry only
    if (VLIBCExec("/bin/rm", "-f", kAdminProfile, nullptr) < 0) {
        UPDLIB_LOG("Fail to remove [%s]", kAdminProfile);
    }
    return 0;
}
