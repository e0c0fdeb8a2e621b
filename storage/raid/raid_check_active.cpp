// Whether an array's state is clean.
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

// Reads the array_state attribute of an md array and answers 1 when it begins with "clean", 0 for
// another state, and -1 when no md number or no state can be had.
VLIBC_UNIT("raid_check_active");

extern "C" int VEXORaidCheckActive(const char *szMdPath) {
    if (!szMdPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int md = -1;
    if (!vexoraid::MdNumberOf(szMdPath, &md)) {
        VLIBC_ERR(VEXO_RAID_E_PATH);
        return -1;
    }
    char path[64];
    snprintf(path, sizeof path, "/sys/block/md%d/md/array_state", md);
    char state[64];
    switch (vexoraid::FirstLine(path, state, sizeof state)) {
    case vexoraid::Line::kOk:
        // Five characters are compared so that a line end doesn't matter: "clean\n" gives 1,
        // "active\n" gives 0.
        return strncmp(state, "clean", 5) == 0 ? 1 : 0;
    case vexoraid::Line::kOpenFailed:
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    case vexoraid::Line::kNoLine:
        break;
    }
    VLIBC_LOG(LOG_ERR, "Fail to get result from [%s]", path);
    return -1;
}
