// Crontab schedule lines: programs that the cron daemon starts from one line each
// of /etc/crontab, found by the command the line runs.
//
// A line is "minute<TAB>hours<TAB>*<TAB>*<TAB>weekdays<TAB>root<TAB>command"; the
// hours are "start-end/step" or one hour, the weekdays "*" or a list of numbers.
// "Containing" a command is a substring match; comment lines never match.
#ifndef VEXO_SCHEDULE_H
#define VEXO_SCHEDULE_H

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_CRONTAB_PATH "/etc/crontab"
#define VEXO_CROND_PID_PATH "/var/run/crond.pid"
#define VEXO_SCHEDULE_CMD_SIZE 1024

// One schedule.  Callers clear the whole record before filling it.
typedef struct VEXOSCHEDULE {
    int wday_mask;     // bit i for weekday i (0 Sunday); 127: every day
    int start_hour;    // 0-23
    int hour_step;     // 0-23; 0: one run a day at the start hour
    int end_hour;      // 0-23, not before the start hour
    int minute;        // 0-59
    int runs_per_day;  // filled by VEXOScheduleGet
    char command[VEXO_SCHEDULE_CMD_SIZE];
} VEXOSCHEDULE, *PVEXOSCHEDULE;

// 1 and the record filled from the first line containing the command (its first
// word becomes the record's command); 0 with 0x2000 when none does; -1.
int VEXOScheduleGet(const char *szCommand, PVEXOSCHEDULE pSchedule);
// Validates and writes the line (isAdd nonzero appends it, 0 replaces the line
// holding the command or appends it), then signals the cron daemon; 0 or -1.
int VEXOScheduleSet(PVEXOSCHEDULE pSchedule, int isAdd);
int VEXOScheduleSetNoHup(PVEXOSCHEDULE pSchedule, int isAdd);
// Removes the first line containing the command (none is no failure); 0 or -1.
int VEXOScheduleRemove(const char *szCommand);
int VEXOScheduleRemoveNoHup(const char *szCommand);
// Replaces the first line containing szKey by szLine, appends szLine when no line
// contains the key, or with szLine NULL removes that line; then gives
// /etc/crontab mode 0644 and, with isHup 1, signals the cron daemon.  0 or -1.
int VEXOCrontabUpdate(const char *szKey, const char *szLine, int isHup);

#ifdef __cplusplus
}
#endif

#endif
