// Whether a disk hangs on the Marvell SoC SATA driver.
#include <glob.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "disk_internal.h"
#include "platform/mvsata.h"
#include "vexo/disk.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("disk_is_mv_soc_driver");

extern "C" int VEXODiskIsMvSocDriver(const char *szDevPath) {
    if (!szDevPath) {
        VLIBC_LOG(LOG_ERR, "Bad parameter");
        return -1;
    }
    const char *name = vexodisk::BaseName(szDevPath);
    // The disk's device is a SCSI device whose host sits two levels up.
    char pattern[PATH_MAX];
    int n = snprintf(pattern, sizeof pattern, "/sys/block/%s/device/../../scsi_host/host*/proc_name", name);
    glob_t found = {};
    vlibc::ScopeExit freeFound([&] { globfree(&found); });
    if (n < 0 || size_t(n) >= sizeof pattern || glob(pattern, 0, nullptr, &found) != 0) {  // path-ok: the kernel's /sys
        VLIBC_LOG(LOG_ERR, "Can't get sata chip name from pattern %s", pattern);
        return -1;
    }
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        vlibc::UniqueFile fp(fopen(found.gl_pathv[i], "re"));  // path-ok: /sys
        if (!fp) {
            VLIBC_LOG(LOG_ERR, "can't open %s", found.gl_pathv[i]);
            continue;
        }
        char line[16];
        // A driver name is compared over its own length ("mvSata" without its line end too).
        if (fgets(line, sizeof line, fp.get()) && strncmp(line, MVSATA_PROC_NAME, strlen(line)) == 0) {
            return 1;
        }
    }
    return 0;
}
