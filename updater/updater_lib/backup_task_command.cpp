// The command of a backup task, as its crontab line and its scheduler task
// hold it.
#include <stdio.h>

#include "updater_lib_internal.h"

UPDLIB_UNIT();

namespace updlib {

bool BackupTaskCommand(const char *szFormat, const char *szProgram, const char *szSection, char (&cmd)[1024]) {
    if (strpbrk(szSection, "\"\\$`\n")) {
        UPDLIB_LOG("Skip backup task [%s]: its name cannot stand in a command", szSection);
        return false;
    }
    const int n = snprintf(cmd, sizeof(cmd), szFormat, szProgram, szSection);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(cmd)) {
        UPDLIB_LOG("Skip backup task [%s]: its command is too long", szSection);
        return false;
    }
    return true;
}

}  // namespace updlib
