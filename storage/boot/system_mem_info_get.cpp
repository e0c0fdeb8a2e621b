// The kernel's memory figures.
#include <stdio.h>

#include "vexo/patch.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("system_mem_info_get");

extern "C" int VEXOSystemMemInfoGet(unsigned long *pInfo) {
    if (!pInfo) {
        VLIBC_LOG(LOG_ERR, "Bad parameters");
        return -1;
    }
    char cmd[64];
    snprintf(cmd, sizeof cmd, "cat %s", "/proc/meminfo");
    fflush(nullptr);
    FILE *fp = popen(cmd, "re");  // path-ok: a fixed command line: cat /proc/meminfo
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "Fail to read meminfo");
        return -1;
    }
    // The first four lines, each against its own key; a line that does not match leaves
    // the caller's value.
    static const char *const kFormats[] = {"MemTotal: %lu", "MemFree: %lu", "Buffers: %lu", "Cached: %lu"};
    char line[256];
    for (int i = 0; i < 4 && fgets(line, sizeof line, fp); ++i) {
        unsigned long v = 0;
        if (sscanf(line, kFormats[i], &v) == 1) {
            pInfo[i] = v;
        }
    }
    pclose(fp);
    return 0;
}
