// Empties the package status file.
#include "updater_lib_internal.h"
#include "vlibc/impl/file_image.h"

// The file is replaced by empty content with mode 0644, and a result other than 1 becomes -1.
UPDLIB_UNIT();

extern "C" int MigrateTruncateDpkgStatus(void) {
    constexpr char kPath[] = "/var/lib/dpkg/status";
    if (vlibc::ReplaceFile(kUnit, kPath, "", 0644) != 1) {
        UPDLIB_LOG("Failed to truncate the file [%s] [%m]", kPath);
        return -1;
    }
    return 0;
}
