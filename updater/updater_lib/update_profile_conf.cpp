// Restores the shell profile of the factory and drops the preload list and
// the admin's own profile.
#include "updater_lib_internal.h"
#include "vlibc/proc.h"
#include "vlibc/impl/file_image.h"

UPDLIB_UNIT();

extern "C" int UpdateProfileConf(void) {
    constexpr char kPreload[] = "/etc/ld.so.preload";
    constexpr char kAdminProfile[] = "/var/services/homes/admin/.profile";
    if (VLIBCExec("/bin/rm", "-f", kPreload, nullptr) < 0) {
        UPDLIB_LOG("Fail to remove [%s]", kPreload);
    }
    // Replaced whole, never written through a link; a missing default is not examined.
    (void)vlibc::ReplaceWithCopy(kUnit, "/etc.defaults/profile", "/etc/profile", 0644);
    if (VLIBCExec("/bin/rm", "-f", kAdminProfile, nullptr) < 0) {
        UPDLIB_LOG("Fail to remove [%s]", kAdminProfile);
    }
    return 0;
}
