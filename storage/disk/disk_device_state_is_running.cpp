// Whether the kernel reports a disk as running.
#include <stdio.h>
#include <string.h>

#include "vexo/disk.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Reads the disk's state file in sysfs and answers 1 for text that starts with "running", 0 for
// everything else, failures included.
VLIBC_UNIT("disk_device_state_is_running");

extern "C" int DiskDeviceStateIsRunning(const char *szDevPath) {
    if (!szDevPath || strlen(szDevPath) < 5) {
        return 0;
    }
    char state[4096];
    // The path must start with /dev/, whose five characters are dropped: /dev/sda reads
    // /sys/block/sda/device/state.
    const int n = snprintf(state, sizeof state, "/sys/block/%s/device/state", szDevPath + 5);
    // path-ok: /sys
    vlibc::UniqueFile fp(n > 0 && static_cast<size_t>(n) < sizeof state ? fopen(state, "re") : nullptr);
    char line[64];
    if (!fp || !fgets(line, sizeof line, fp.get())) {
        return 0;
    }
    return strncmp(line, "running", 7) == 0 ? 1 : 0;
}
