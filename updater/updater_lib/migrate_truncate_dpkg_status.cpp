// Empties the package status file.
#include <fcntl.h>

#include "updater_lib_internal.h"

UPDLIB_UNIT();

extern "C" int MigrateTruncateDpkgStatus(void) {
    constexpr char kPath[] = "/var/lib/dpkg/status";
    vlibc::UniqueFd fd(open(kPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) {
        UPDLIB_LOG("Failed to truncate the file [%s] [%m]", kPath);
        return -1;
    }
    return 0;
}
