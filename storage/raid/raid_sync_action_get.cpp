// The sync action of an array.
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include "raid_internal.h"
#include "vexo/raid.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("raid_sync_action_get");

namespace {

// In the order they are tried; the value is the index.
constexpr const char *kActions[] = {"idle", "frozen", "reshape", "resync", "check", "repair", "recover"};

}  // namespace

extern "C" int RaidSyncActionGet(int mdNum, int *pAction) {
    if (mdNum < 0 || !pAction) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char path[64];
    snprintf(path, sizeof path, "/sys/block/md%d/md/sync_action", mdNum);
    char line[64];
    switch (vexoraid::FirstLine(path, line, sizeof line)) {
    case vexoraid::Line::kOk:
        break;
    case vexoraid::Line::kOpenFailed:
        VLIBC_LOG(LOG_ERR, "open \"%s\" failed", path);
        return -1;
    case vexoraid::Line::kNoLine:
        VLIBC_LOG(LOG_ERR, "failed to get line from \"%s\"", path);
        return -1;
    }
    // The line without its last character (the line feed).
    const size_t len = strlen(line) - 1;
    line[len] = '\0';
    for (size_t i = 0; i < sizeof kActions / sizeof kActions[0]; ++i) {
        if (strncmp(kActions[i], line, len) == 0) {
            *pAction = int(i);
            return 0;
        }
    }
    return -1;
}
