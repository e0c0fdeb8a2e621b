// Removing a program's schedule line from /etc/crontab.
#include "sched_internal.h"
#include "vexoschedule.h"

// Deletes a command's crontab line by passing VEXOCrontabUpdate the command as key and no new
// line; the two entry points differ only in the cron signal, so a series of removals can signal
// once.
VLIBC_UNIT("schedule_remove");

namespace {

int Remove(const char *func, const char *szCommand, int isHup) {
    if (!szCommand) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VEXOCrontabUpdate(szCommand, nullptr, isHup) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to remove schedule to /etc/crontab", func, __LINE__);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOScheduleRemove(const char *szCommand) { return Remove(__func__, szCommand, 1); }

extern "C" int VEXOScheduleRemoveNoHup(const char *szCommand) { return Remove(__func__, szCommand, 0); }
