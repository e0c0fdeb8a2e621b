// Replaces the automatic-update crontab command; its schedule stays.
#include "updater_lib_internal.h"
#include "vexoschedule.h"

// The entry is looked up by its old command, removed, then stored again with the new one. When the
// lookup finds no entry, nothing is added.
UPDLIB_UNIT();

extern "C" int UpdateAutoUpdateSched(void) {
    VEXOSCHEDULE sched{};
    if (VEXOScheduleGet("/usr/vexo/bin/autoupdate.php", &sched) != 1) {
        return 0;
    }
    if (VEXOScheduleRemove("/usr/vexo/bin/autoupdate.php") < 0) {
        UPDLIB_LOG("Fail to remove autoupdate schedule. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    // Only the command is overwritten; the timing fields still hold what was read before the
    // removal.
    snprintf(sched.command, sizeof(sched.command), "%s", "/usr/vexo/sbin/vexoupgrade --fetch-all");
    if (VEXOScheduleSet(&sched, 0) < 0) {
        UPDLIB_LOG("Fail to set autoupdate schedule. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
