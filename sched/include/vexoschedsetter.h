// Setters of the task record's fields.  Each refuses a NULL task or text
// (0x0D00, -1) and otherwise returns 0.
#ifndef VEXO_SCHED_SETTER_H
#define VEXO_SCHED_SETTER_H

#include "vexosched.h"

#ifdef __cplusplus
extern "C" {
#endif

// Numbers, stored unchanged.
int VEXOSchedTaskSetBackend(VEXO_SCHED_TASK *pTask, int value);
int VEXOSchedTaskSetID(VEXO_SCHED_TASK *pTask, int value);
int VEXOSchedTaskSetOwner(VEXO_SCHED_TASK *pTask, unsigned int value);
// Year, month and day are stored one by one and never checked against each other: month 13, or day
// 31 in a short month, still returns 0.
int VEXOSchedTaskSetStartYear(VEXO_SCHED_TASK *pTask, unsigned int value);
int VEXOSchedTaskSetStartMonth(VEXO_SCHED_TASK *pTask, unsigned int value);
int VEXOSchedTaskSetStartDay(VEXO_SCHED_TASK *pTask, unsigned int value);
// No range is enforced, so the caller must keep the hour within 0-23 and the minute within 0-59.
int VEXOSchedTaskSetRunHour(VEXO_SCHED_TASK *pTask, unsigned int value);
int VEXOSchedTaskSetRunMin(VEXO_SCHED_TASK *pTask, unsigned int value);
int VEXOSchedTaskSetRepeatHour(VEXO_SCHED_TASK *pTask, unsigned int value);
int VEXOSchedTaskSetLastWorkHour(VEXO_SCHED_TASK *pTask, unsigned int value);

// Flags: 1 when the value is exactly 1, else 0.
int VEXOSchedTaskSetSimpleEditForm(VEXO_SCHED_TASK *pTask, int value);
// Reduce a bit test to 0 or 1 first: passing the result of flags & 4 gives 4, which clears the
// flag instead of setting it.
int VEXOSchedTaskSetListable(VEXO_SCHED_TASK *pTask, int value);
int VEXOSchedTaskSetCanEditName(VEXO_SCHED_TASK *pTask, int value);
int VEXOSchedTaskSetCanEditOwner(VEXO_SCHED_TASK *pTask, int value);
int VEXOSchedTaskSetCanRunAppSameTime(VEXO_SCHED_TASK *pTask, int value);
int VEXOSchedTaskSetCanRunTaskSameTime(VEXO_SCHED_TASK *pTask, int value);
int VEXOSchedTaskSetCanRunFromUI(VEXO_SCHED_TASK *pTask, int value);
int VEXOSchedTaskSetCanDeleteFromUI(VEXO_SCHED_TASK *pTask, int value);
int VEXOSchedTaskSetCanEditFromUI(VEXO_SCHED_TASK *pTask, int value);
// Enabled when the value is exactly 1, else disabled.
int VEXOSchedTaskSetEnable(VEXO_SCHED_TASK *pTask, int value);

// The type.
int VEXOSchedTaskSetOnce(VEXO_SCHED_TASK *pTask);
// The type is chosen by which function is called, so there is no value to get wrong and a NULL
// task is the one failure.
int VEXOSchedTaskSetDaily(VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskSetWeekly(VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskSetMonthly(VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskSetYearly(VEXO_SCHED_TASK *pTask);

// Texts, cut to the field's size less one.
int VEXOSchedTaskSetName(VEXO_SCHED_TASK *pTask, const char *szVal);
// NULL is refused rather than taken as empty; pass "" to clear the text.
int VEXOSchedTaskSetEditDialog(VEXO_SCHED_TASK *pTask, const char *szVal);
int VEXOSchedTaskSetEditForm(VEXO_SCHED_TASK *pTask, const char *szVal);
int VEXOSchedTaskSetApp(VEXO_SCHED_TASK *pTask, const char *szVal);
int VEXOSchedTaskSetAppName(VEXO_SCHED_TASK *pTask, const char *szVal);
// A text that is too long is shortened and still returns 0.
int VEXOSchedTaskSetAppArgs(VEXO_SCHED_TASK *pTask, const char *szVal);
int VEXOSchedTaskSetAction(VEXO_SCHED_TASK *pTask, const char *szVal);
int VEXOSchedTaskSetWeek(VEXO_SCHED_TASK *pTask, const char *szVal);
// Check the length beforehand, since a shortened command is stored without an error and may mean
// something else when run.
int VEXOSchedTaskSetCmd(VEXO_SCHED_TASK *pTask, const char *szVal);

#ifdef __cplusplus
}
#endif

#endif
