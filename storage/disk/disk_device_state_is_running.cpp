// Whether the kernel reports a disk as running.
#include <stdio.h>
#include <string.h>

#include <string>

#include "vexo/disk.h"
#include "vlibc_internal.h"

VLIBC_UNIT("disk_device_state_is_running");

extern "C" int DiskDeviceStateIsRunning(const char *szDevPath) {
    if (!szDevPath || strlen(szDevPath) < 5) {
        return 0;
    }
    const std::string state = std::string("/sys/block/") + (szDevPath + 5) + "/device/state";
    vlibc::UniqueFile fp(fopen(state.c_str(), "re"));
    char line[64];
    if (!fp || !fgets(line, sizeof line, fp.get())) {
        return 0;
    }
    return strncmp(line, "running", 7) == 0 ? 1 : 0;
}
