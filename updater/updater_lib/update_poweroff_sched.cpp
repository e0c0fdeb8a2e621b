// Makes the scheduled power-off lines of /etc/crontab call the power-off
// feasibility check; their schedules stay.
#include "updater_lib_internal.h"
#include "vexoschedule.h"

UPDLIB_UNIT();

extern "C" int UpdatePoweroffSched(void) {
    for (;;) {
        VEXOSCHEDULE sched{};
        int rc = VEXOScheduleGet("/sbin/poweroff", &sched);
        if (rc < 0) {
            UPDLIB_LOG("Failed to get poweroff task");
            return -1;
        }
        if (rc == 0) {
            return 0;
        }
        // A line that could not be removed would be found again forever.
        if (VEXOScheduleRemoveNoHup("/sbin/poweroff") < 0) {
            return -1;
        }
        snprintf(sched.command, sizeof(sched.command), "%s", "/usr/vexo/bin/vexo_poweroff_feasible_check");
        if (VEXOScheduleSetNoHup(&sched, 1) < 0) {
            return -1;
        }
    }
}
