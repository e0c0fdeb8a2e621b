// The getters and predicates of the task record.
#include <stdio.h>

#include "sched_internal.h"
#include "vexoschedgetter.h"

// Generates the functions that read a task record from a few macros. The result goes through the
// first argument and the return value is only a status, 0 or -1; a predicate must therefore be
// read from *pVal, not from what the call returns. Numbers are handed over as stored, flags and
// predicates are reduced to 0 or 1, and text is copied into the caller's buffer.
VLIBC_UNIT("sched_task_getter");

// Both pointers are checked before the write. expr is expanded inside the function and refers to
// its parameter pTask, so that name must stay.
#define SCHED_GETTER(Name, T, expr)                                                                  \
    int VEXOSchedTask##Name(T *pVal, const VEXO_SCHED_TASK *pTask) {                                 \
        VLIBC_CHECK_ARG(((void *)0) != pVal, -1);                                                    \
        VLIBC_CHECK_ARG(NULL != pTask, -1);                                                          \
        *pVal = (expr);                                                                              \
        return 0;                                                                                    \
    }
#define SCHED_NUMBER_GETTER(Name, T, field) SCHED_GETTER(Get##Name, T, pTask->field)
// Only a stored 1 counts as set; a 2 reads as 0.
#define SCHED_FLAG_GETTER(Name, field) SCHED_GETTER(Get##Name, int, pTask->field == 1 ? 1 : 0)
// Enabled with state and SCHED_STATE_ENABLED makes VEXOSchedTaskIsEnabled. New compares the id
// with -1, the id SchedTaskDefaultFill gives.
#define SCHED_PREDICATE(Name, field, want) SCHED_GETTER(Is##Name, int, pTask->field == (want) ? 1 : 0)

// Text longer than the buffer is cut and the call still returns 0: "backup" into 4 bytes gives
// "bac". The "%s" keeps a percent sign in the field from being read as a format.
#define SCHED_TEXT_GETTER(Name, field)                                                               \
    int VEXOSchedTaskGet##Name(char *szBuf, int cbBuf, const VEXO_SCHED_TASK *pTask) {               \
        VLIBC_CHECK_ARG(((void *)0) != szBuf, -1);                                                   \
        VLIBC_CHECK_ARG(0 < cbBuf, -1);                                                              \
        VLIBC_CHECK_ARG(NULL != pTask, -1);                                                          \
        snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", pTask->field);                             \
        return 0;                                                                                    \
    }

extern "C" {

// The second argument is the type of the caller's variable, and the field is converted to it.
SCHED_NUMBER_GETTER(Backend, int, backend)
SCHED_NUMBER_GETTER(ID, int, id)
SCHED_NUMBER_GETTER(Owner, unsigned int, owner)
SCHED_NUMBER_GETTER(StartYear, unsigned int, start_year)
SCHED_NUMBER_GETTER(StartMonth, unsigned int, start_month)
SCHED_NUMBER_GETTER(StartDay, unsigned int, start_day)
SCHED_NUMBER_GETTER(RunHour, unsigned int, run_hour)
SCHED_NUMBER_GETTER(RunMin, unsigned int, run_min)
SCHED_NUMBER_GETTER(RepeatHour, unsigned int, repeat_hour)
SCHED_NUMBER_GETTER(LastWorkHour, unsigned int, last_work_hour)

SCHED_FLAG_GETTER(SimpleEditForm, simple_edit_form)
SCHED_FLAG_GETTER(Listable, listable)
SCHED_FLAG_GETTER(CanEditName, can_edit_name)
SCHED_FLAG_GETTER(CanEditOwner, can_edit_owner)
SCHED_FLAG_GETTER(CanRunAppSameTime, can_run_app_same_time)
SCHED_FLAG_GETTER(CanRunTaskSameTime, can_run_task_same_time)
SCHED_FLAG_GETTER(CanRunFromUI, can_run_from_ui)
SCHED_FLAG_GETTER(CanDeleteFromUI, can_delete_from_ui)
SCHED_FLAG_GETTER(CanEditFromUI, can_edit_from_ui)
SCHED_PREDICATE(Enabled, state, SCHED_STATE_ENABLED)

SCHED_PREDICATE(New, id, -1)
SCHED_PREDICATE(Once, type, SCHED_TYPE_ONCE)
SCHED_PREDICATE(Daily, type, SCHED_TYPE_DAILY)
SCHED_PREDICATE(Weekly, type, SCHED_TYPE_WEEKLY)
SCHED_PREDICATE(Monthly, type, SCHED_TYPE_MONTHLY)
SCHED_PREDICATE(Yearly, type, SCHED_TYPE_YEARLY)

SCHED_TEXT_GETTER(Name, name)
SCHED_TEXT_GETTER(NextTriggerTime, next_trigger_time)
SCHED_TEXT_GETTER(EditDialog, edit_dialog)
SCHED_TEXT_GETTER(EditForm, edit_form)
SCHED_TEXT_GETTER(App, app)
SCHED_TEXT_GETTER(AppName, app_name)
SCHED_TEXT_GETTER(AppArgs, app_args)
SCHED_TEXT_GETTER(Action, action)
SCHED_TEXT_GETTER(Week, week)
SCHED_TEXT_GETTER(Cmd, cmd)

}  // extern "C"

#undef SCHED_GETTER
#undef SCHED_NUMBER_GETTER
#undef SCHED_FLAG_GETTER
#undef SCHED_PREDICATE
#undef SCHED_TEXT_GETTER
