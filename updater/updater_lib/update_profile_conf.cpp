// Restores the shell profile of the factory and drops the preload list and
// the admin's own profile.
#include "updater_lib_internal.h"
#include "vlibc/proc.h"

UPDLIB_UNIT();

extern "C" int UpdateProfileConf(void) {
    constexpr char kPreload[] = "/etc/ld.so.preload";
    constexpr char kAdminProfile[] = "/var/services/homes/admin/.profile";
    if (VLIBCExec("/bin/rm", "-f", kPreload, nullptr) < 0) {
        UPDLIB_LOG("Fail to remove [%s]", kPreload);
    }
    if (VLIBCExec("/bin/cp", "-f", "/etc.defaults/profile", "/etc/profile", nullptr) < 0) {
        UPDLIB_LOG("Fail to cp [%s] to [%s]", "/etc.defaults/profile", "/etc/profile");
    }
    if (VLIBCExec("/bin/rm", "-f", kAdminProfile, nullptr) < 0) {
        UPDLIB_LOG("Fail to remove [%s]", kAdminProfile);
    }
    return 0;
}
