// A power schedule entry and the task that shows it, both ways.
#include <stdio.h>
#include <string.h>

#include "sched_internal.h"

// Converts between the compact schedule entry and the general task. AutoPowerFromTask takes only
// state, days, hour and minute, so whether the entry is for power-on or power-off has to travel
// separately, as isOff or in app_args. AutoPowerToTask expects a task already filled with defaults
// and carrying its id.
VLIBC_UNIT("autopower_task_convert");

int AutoPowerFromTask(VEXO_AUTO_POWER_ENTRY *pEntry, const VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pEntry, -1);
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    // A state other than SCHED_STATE_ENABLED is stored as 0.
    pEntry->enabled = pTask->state == SCHED_STATE_ENABLED ? 1 : 0;
    pEntry->weekday = 0;
    // Packs the days into bits: a task on days 1 and 3 gives 2 + 8 = 10. The mask starts at 0
    // because the caller's entry may be uninitialized.
    for (int d = 0; d < 7; ++d) {
        if (SchedWeekDayOn(pTask->week, d)) {
            pEntry->weekday |= static_cast<uint8_t>(1u << d);
        }
    }
    pEntry->hour = static_cast<uint8_t>(pTask->run_hour);
    pEntry->minute = static_cast<uint8_t>(pTask->run_min);
    return 0;
}

// Sets the fields that show the entry; the others stay as the defaults left them.
int AutoPowerToTask(VEXO_SCHED_TASK *pTask, const VEXO_AUTO_POWER_ENTRY *pEntry, int isOff) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    VLIBC_CHECK_ARG(NULL != pEntry, -1);
    pTask->backend = VEXO_SCHED_BACKEND_AUTOPOWER;
    pTask->state = pEntry->enabled == 1 ? SCHED_STATE_ENABLED : SCHED_STATE_DISABLED;
    for (int d = 0; d < 7; ++d) {
        pTask->week[d] = (pEntry->weekday & (1u << d)) ? '1' : '0';
    }
    // The seven day characters fill indexes 0 to 6, so the terminator belongs at 7.
    pTask->week[7] = '\0';
    // 127 is all seven bits set (1+2+4+8+16+32+64), so such an entry shows as daily; fewer days,
    // or none, show as weekly.
    pTask->type = pEntry->weekday == 127 ? SCHED_TYPE_DAILY : SCHED_TYPE_WEEKLY;
    pTask->run_hour = pEntry->hour;
    pTask->run_min = pEntry->minute;
    pTask->repeat_hour = 0;
    pTask->last_work_hour = pEntry->hour;
    pTask->listable = 1;
    pTask->can_edit_name = 0;
    pTask->can_edit_owner = 0;
    pTask->can_run_app_same_time = 1;
    pTask->can_run_task_same_time = 1;
    pTask->can_run_from_ui = isOff ? 1 : 0;
    snprintf(pTask->app, sizeof pTask->app, "VEXO.KWD.TaskScheduler.AutoPower");
    // Gives "poweron" or "poweroff", the exact words AutoPowerTaskCreate and AutoPowerTaskStatus
    // compare against; change them together.
    snprintf(pTask->app_args, sizeof pTask->app_args, "power%s", isOff ? "off" : "on");
    snprintf(pTask->app_name, sizeof pTask->app_name, "#schedule:power_on_off#");
    snprintf(pTask->action, sizeof pTask->action, "%s", isOff ? "#schedule:power_off#" : "#schedule:power_on#");
    // Runs last because it gets nothing but the task, whose schedule fields must be set by then.
    if (SchedTaskNextTriggerUpdate(pTask) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. " VLIBC_ERR_FMT, long(pTask->id),
                  VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
