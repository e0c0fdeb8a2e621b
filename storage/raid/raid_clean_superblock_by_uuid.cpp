// Wiping the RAID superblock of every sd device that carries an array's UUID.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vlibc/impl/child.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "raid_internal.h"
#include "vexo/raid.h"

// Walks the lines of /proc/partitions that contain "sd" and clears the superblock of each device
// whose superblock carries the given UUID. A device is read first and wiped only on an exact
// match. The first failed wipe ends the walk with -1, and devices wiped before it stay wiped.
VLIBC_UNIT("raid_clean_superblock_by_uuid");

extern "C" int VEXORaidCleanSuperblockByUuid(const RAID_INFO *pInfo, const char *szUuid) try {
    if (!pInfo || !szUuid) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    vlibc::ProcArgv argv("/bin/grep");
    argv.Push("sd");
    argv.Push("/proc/partitions");
    vlibc::ProcReader grep;
    if (!grep.Open("/bin/grep", argv.get()) || !grep.get()) {
        VLIBC_LOG(LOG_ERR, "Failed to do '%s'", "/bin/grep sd /proc/partitions");
        return -1;
    }
    char *line = nullptr;
    size_t cb = 0;
    // getline may move the buffer as it grows, so the guard captures line by reference and frees
    // the last one.
    vlibc::ScopeExit freeLine([&] { free(line); });
    int rc = 0;
    ssize_t n;
    while ((n = getline(&line, &cb, grep.get())) > 0) {
        const char *name = strstr(line, "sd");
        if (line[n - 1] != '\n' || !name) {
            continue;
        }
        char dev[64];
        // The name runs from "sd" to the line end: a line ending in "sda3" gives "/dev/sda3".
        const int len = snprintf(dev, sizeof dev, "/dev/%.*s", int(strcspn(name, "\n")), name);
        if (len < 0 || size_t(len) >= sizeof dev) {
            continue;  // no such name fits a device path: nothing cut is wiped
        }
        RAID_SUPERBLOCK sb;
        memset(&sb, 0, sizeof sb);
        // A device without a readable superblock is passed over like one of another array; it does
        // not make the call fail.
        if (VEXORaidSuperblockGet(dev, &sb) <= 0 || strcmp(sb.szUuid, szUuid) != 0) {
            continue;
        }
        if (VEXORaidCleanSuperblock(dev) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to clean suerblock of '%s'", dev);
            rc = -1;
            break;
        }
        VLIBC_LOG(LOG_ERR, "[Info] Clean RAID superblock on '%s'", dev);
    }
    return rc;
} VLIBC_CATCH_ALL(-1)
