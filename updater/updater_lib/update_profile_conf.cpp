// Restores the shell profile of the factory and drops the preload list and
// the admin's own profile.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "updater_lib_internal.h"
#include "vlibc/proc.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/fixed_name.h"

UPDLIB_UNIT();

extern "C" int UpdateProfileConf(void) {
    constexpr char kPreload[] = "/etc/ld.so.preload";
    constexpr char kAdminProfile[] = "/var/services/homes/admin/.profile";
    if (VLIBCExec("/bin/rm", "-f", kPreload, nullptr) < 0) {  // path-ok: root's own /etc
        UPDLIB_LOG("Fail to remove [%s]", kPreload);
    }
    // Replaced whole, never written through a link; a missing default is not examined.
    (void)vlibc::ReplaceWithCopy(kUnit, "/etc.defaults/profile", "/etc/profile", 0644);
    // The admin's home is a user's folder: the profile is removed from a descriptor of it, reached
    // without links below the homes, so that no link put there makes root remove another file.
    constexpr size_t kHomes = sizeof "/var/services/homes" - 1;
    vlibc::UniqueFd home(
        vlibc::OpenNoLinksBelow("/var/services/homes/admin", kHomes, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (home ? unlinkat(home.get(), ".profile", 0) != 0 && errno != ENOENT : errno != ENOENT) {
        UPDLIB_LOG("Fail to remove [%s]", kAdminProfile);
    }
    return 0;
}
