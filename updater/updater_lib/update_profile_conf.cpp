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
    constexpr char kDefault[] = "/etc.defaults/profile";
    constexpr char kProfile[] = "/etc/profile";
    constexpr char kAdminProfile[] = "/var/services/homes/admin/.profile";
    // path-ok: root's own fixed name; rm -f follows no link at it
    if (VLIBCExec("/bin/rm", "-f", kPreload, nullptr) < 0) {
        UPDLIB_LOG("Fail to remove [%s]", kPreload);
    }
    // Replaced whole, never written through a link or into a FIFO put at the name; a copy that
    // cannot be made is logged as the copy program's, a missing default is not examined.
    if (vlibc::ReplaceWithCopy(kUnit, kDefault, kProfile, 0644) < 0 && errno != ENOENT) {
        UPDLIB_LOG("Fail to cp [%s] to [%s]", kDefault, kProfile);
    }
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
