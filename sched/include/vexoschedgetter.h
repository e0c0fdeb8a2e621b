// Getters of the task record's fields.  Each refuses a NULL task or output
// pointer, and a text getter also a buffer size of 0 (0x0D00, -1); otherwise 0.
#ifndef VEXO_SCHED_GETTER_H
#define VEXO_SCHED_GETTER_H

#include "vexosched.h"

#ifdef __cplusplus
extern "C" {
#endif

// Numbers, copied unchanged.
int VEXOSchedTaskGetBackend(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetID(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetOwner(unsigned int *pVal, const VEXO_SCHED_TASK *pTask);
// The date comes in three separate values with no range check, so validate them before using them
// as a calendar date.
int VEXOSchedTaskGetStartYear(unsigned int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetStartMonth(unsigned int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetStartDay(unsigned int *pVal, const VEXO_SCHED_TASK *pTask);
// Hour and minute are likewise handed over as stored; a value such as 24 or 60 is not refused
// here.
int VEXOSchedTaskGetRunHour(unsigned int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetRunMin(unsigned int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetRepeatHour(unsigned int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetLastWorkHour(unsigned int *pVal, const VEXO_SCHED_TASK *pTask);

// Flags: 1 when the field is exactly 1, else 0.
int VEXOSchedTaskGetSimpleEditForm(int *pVal, const VEXO_SCHED_TASK *pTask);
// A stored 2 reads as 0, so the result cannot tell a cleared flag from an odd value.
int VEXOSchedTaskGetListable(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetCanEditName(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetCanEditOwner(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetCanRunAppSameTime(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetCanRunTaskSameTime(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetCanRunFromUI(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetCanDeleteFromUI(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetCanEditFromUI(int *pVal, const VEXO_SCHED_TASK *pTask);
// Follows the flag rule despite its predicate-like name: only a stored 1 gives 1.
int VEXOSchedTaskIsEnabled(int *pVal, const VEXO_SCHED_TASK *pTask);

// Predicates: 1 or 0.
int VEXOSchedTaskIsNew(int *pVal, const VEXO_SCHED_TASK *pTask);
// The answer is in *pVal, while the return value is only the status: a successful call returns 0
// for yes and no alike, so test the two separately.
int VEXOSchedTaskIsOnce(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskIsDaily(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskIsWeekly(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskIsMonthly(int *pVal, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskIsYearly(int *pVal, const VEXO_SCHED_TASK *pTask);

// Texts, cut to cbBuf less one.
int VEXOSchedTaskGetName(char *szBuf, int cbBuf, const VEXO_SCHED_TASK *pTask);
// Truncation is not reported: with cbBuf 5 at most 4 characters arrive and the call still returns
// 0.
int VEXOSchedTaskGetNextTriggerTime(char *szBuf, int cbBuf, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetEditDialog(char *szBuf, int cbBuf, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetEditForm(char *szBuf, int cbBuf, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetApp(char *szBuf, int cbBuf, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetAppName(char *szBuf, int cbBuf, const VEXO_SCHED_TASK *pTask);
// Arguments may be cut in the middle of a word, so give a buffer as large as the record's field
// when the text will be run.
int VEXOSchedTaskGetAppArgs(char *szBuf, int cbBuf, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetAction(char *szBuf, int cbBuf, const VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetWeek(char *szBuf, int cbBuf, const VEXO_SCHED_TASK *pTask);
// cbBuf counts the terminator too, so pass the whole size of the buffer, not its size less one.
int VEXOSchedTaskGetCmd(char *szBuf, int cbBuf, const VEXO_SCHED_TASK *pTask);

#ifdef __cplusplus
}
#endif

#endif
