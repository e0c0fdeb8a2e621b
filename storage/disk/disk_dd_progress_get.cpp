// The progress of the running dd copy of a device.
#include <stdio.h>

#include <string>

#include "disk_internal.h"
#include "vexo/disk.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/fixed_name.h"

VLIBC_UNIT("disk_dd_progress_get");

extern "C" int VEXODiskDDProgressGet(const char *szDevPath, uint64_t *pullDoneMiB, uint64_t *pullTotalMiB) try {
    if (!szDevPath || !pullDoneMiB || !pullTotalMiB) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string file;
    int pid = 0;
    if (vexodisk::DiskDDStatusFileFind(szDevPath, &file, &pid) != 0) {
        return 0;  // no copy runs
    }
    // path-ok: this user's plain file in sticky /tmp, found below; OpenRegular takes no link and no other's file there
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(file.c_str());
    if (!fp) {
        return 0;
    }
    char line[256];
    unsigned long long done = 0, total = 0;
    if (!fgets(line, sizeof line, fp.get()) || sscanf(line, "%llu/%llu\n", &done, &total) != 2) {
        return -1;
    }
    *pullDoneMiB = done / (1024 * 1024);
    *pullTotalMiB = total / (1024 * 1024);
    return 0;
} VLIBC_CATCH_ALL(-1)
