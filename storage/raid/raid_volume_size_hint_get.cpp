// The size hint of a new array: a file /tmp/volume.<N> asks for N GiB.
#include <glob.h>
#include <stdlib.h>
#include <string.h>

#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("raid_volume_size_hint_get");

extern "C" int RaidVolumeSizeHintGet(uint64_t *pullKiB) {
    if (!pullKiB) {
        return 0;
    }
    *pullKiB = 0;
    glob_t g;
    memset(&g, 0, sizeof g);
    int found = 0;
    if (glob("/tmp/volume.*", 0, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc && !found; ++i) {
            const char *dot = strrchr(g.gl_pathv[i], '.');
            if (dot) {
                // 64 bits: from 4096 GiB on, a 32-bit count of KiB would wrap.
                *pullKiB = strtoull(dot + 1, nullptr, 10) * 1048576ULL;
                found = 1;
            }
        }
    }
    globfree(&g);
    return found;
}
