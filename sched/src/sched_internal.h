// Shared by the units of the scheduler: the task-file back end's operations and
// paths, the fixed-moment entries of the date functions and the cron signal.
#ifndef SCHED_INTERNAL_H
#define SCHED_INTERNAL_H

#include <string.h>
#include <time.h>

#include "vexosched.h"
#include "vlibc_internal.h"

// The task files: readers use only the working copy.
#define SCHED_TASK_MASTER_PATH "/usr/vexo/etc/scheduled_tasks"
#define SCHED_TASK_WORK_PATH "/tmp/scheduled_tasks"
#define SCHED_TASK_TEMP_PREFIX "/tmp/scheduled_tasks.tmp"
// The task runner that the cron daemon starts for each enabled task.
#define SCHED_TASK_RUNNER "/tmp/vexoschedtask"

// Fills a task from a hash as SchedTaskFromHash does; without decodeCmd the
// command is taken as it stands, and every missing key takes its default.
int SchedTaskFillFromHash(VEXO_SCHED_TASK *pTask, const VLIBC_SZHASH *pHash, bool decodeCmd);

// Whether a week text has the day on (0 Sunday to 6 Saturday): its character is
// not '0'; a day past the end of a shorter text is off.
inline bool SchedWeekDayOn(const char *week, int wday) {
    return wday >= 0 && static_cast<size_t>(wday) < strnlen(week, SCHED_WEEK_SIZE) && week[wday] != '0';
}

// The local date and time of the moment now.
int SchedDateAt(time_t now, SCHED_DATE *pDate);
// SchedTaskNextTriggerUpdate computed at the moment now.
int SchedTaskNextTriggerUpdateAt(VEXO_SCHED_TASK *pTask, time_t now);

// Tells the cron daemon to reread its tables: SIGHUP to the process its pid file
// names, when the file exists.  0 when sent or there is no pid file; -1 when the
// file holds no single positive pid or the signal cannot be sent.
int SchedCrondHup(void);

// --- the task-file back end
int ScheduleTaskList(VEXO_SCHED_TASK **pTaskList, SCHED_TASK_FILTER filter);
int ScheduleTaskGetByID(int id, VEXO_SCHED_TASK *pTask);
int ScheduleTaskGetDefault(VEXO_SCHED_TASK *pTask);
int ScheduleTaskNextID(int *pID);
int ScheduleTaskWrite(int id, const VEXO_SCHED_TASK *pTask);
int ScheduleTaskCreate(VEXO_SCHED_TASK *pTask);
int ScheduleTaskEdit(VEXO_SCHED_TASK *pTask);
int ScheduleTaskDelete(int id);
int ScheduleCrontabSync(void);
int ScheduleTaskStatus(VEXO_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment);

// Frees every task of a list.
void ScheduleTaskListRelease(VEXO_SCHED_TASK *pList);

#endif
