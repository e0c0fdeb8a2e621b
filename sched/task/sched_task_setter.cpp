// The setters of the task record.
#include <stdio.h>

#include "sched_internal.h"
#include "vexoschedsetter.h"

// Generates by macro the C functions that write one field of a task record. Numbers are stored as
// given, flags are brought to 0 or 1, the schedule type follows from the function called, and
// texts are cut to their field. A null pointer is refused with -1 before the store. The functions
// change just the caller's struct and check no field against another.
VLIBC_UNIT("sched_task_setter");

// The store text is pasted in as a statement and refers to the parameters by name, so pTask and
// value can't be renamed here alone. A comma outside parentheses in it would split it into two
// macro arguments.
#define SCHED_SETTER(Name, T, store)                                                                 \
    int VEXOSchedTaskSet##Name(VEXO_SCHED_TASK *pTask, T value) {                                    \
        VLIBC_CHECK_ARG(NULL != pTask, -1);                                                          \
        store;                                                                                       \
        return 0;                                                                                    \
    }
#define SCHED_NUMBER_SETTER(Name, T, field) SCHED_SETTER(Name, T, pTask->field = value)
// Just 1 counts as on: 2 or -1 stores 0.
#define SCHED_FLAG_SETTER(Name, field) SCHED_SETTER(Name, int, pTask->field = value == 1 ? 1 : 0)

// Takes no value, since the kind is fixed where the macro is used.
#define SCHED_TYPE_SETTER(Name, kind)                                                                \
    int VEXOSchedTaskSet##Name(VEXO_SCHED_TASK *pTask) {                                             \
        VLIBC_CHECK_ARG(NULL != pTask, -1);                                                          \
        pTask->type = (kind);                                                                        \
        return 0;                                                                                    \
    }

// The sizeof needs the field to be a char array; for a pointer it would give the pointer's size.
// In an array of 8 bytes a text of 10 characters keeps its first 7 and a NUL, and the answer is
// still 0. Going through "%s" keeps percent signs in the text as they are.
#define SCHED_TEXT_SETTER(Name, field)                                                               \
    int VEXOSchedTaskSet##Name(VEXO_SCHED_TASK *pTask, const char *szVal) {                          \
        VLIBC_CHECK_ARG(NULL != pTask, -1);                                                          \
        VLIBC_CHECK_ARG(((void *)0) != szVal, -1);                                                   \
        snprintf(pTask->field, sizeof pTask->field, "%s", szVal);                                    \
        return 0;                                                                                    \
    }

extern "C" {

// No range is checked: a month of 13 is stored as 13.
SCHED_NUMBER_SETTER(Backend, int, backend)
SCHED_NUMBER_SETTER(ID, int, id)
SCHED_NUMBER_SETTER(Owner, unsigned int, owner)
SCHED_NUMBER_SETTER(StartYear, unsigned int, start_year)
SCHED_NUMBER_SETTER(StartMonth, unsigned int, start_month)
SCHED_NUMBER_SETTER(StartDay, unsigned int, start_day)
SCHED_NUMBER_SETTER(RunHour, unsigned int, run_hour)
SCHED_NUMBER_SETTER(RunMin, unsigned int, run_min)
SCHED_NUMBER_SETTER(RepeatHour, unsigned int, repeat_hour)
SCHED_NUMBER_SETTER(LastWorkHour, unsigned int, last_work_hour)

SCHED_FLAG_SETTER(SimpleEditForm, simple_edit_form)
SCHED_FLAG_SETTER(Listable, listable)
SCHED_FLAG_SETTER(CanEditName, can_edit_name)
SCHED_FLAG_SETTER(CanEditOwner, can_edit_owner)
SCHED_FLAG_SETTER(CanRunAppSameTime, can_run_app_same_time)
SCHED_FLAG_SETTER(CanRunTaskSameTime, can_run_task_same_time)
SCHED_FLAG_SETTER(CanRunFromUI, can_run_from_ui)
SCHED_FLAG_SETTER(CanDeleteFromUI, can_delete_from_ui)
SCHED_FLAG_SETTER(CanEditFromUI, can_edit_from_ui)
SCHED_SETTER(Enable, int, pTask->state = value == 1 ? SCHED_STATE_ENABLED : SCHED_STATE_DISABLED)

SCHED_TYPE_SETTER(Once, SCHED_TYPE_ONCE)
SCHED_TYPE_SETTER(Daily, SCHED_TYPE_DAILY)
SCHED_TYPE_SETTER(Weekly, SCHED_TYPE_WEEKLY)
SCHED_TYPE_SETTER(Monthly, SCHED_TYPE_MONTHLY)
SCHED_TYPE_SETTER(Yearly, SCHED_TYPE_YEARLY)

SCHED_TEXT_SETTER(Name, name)
SCHED_TEXT_SETTER(EditDialog, edit_dialog)
SCHED_TEXT_SETTER(EditForm, edit_form)
SCHED_TEXT_SETTER(App, app)
SCHED_TEXT_SETTER(AppName, app_name)
SCHED_TEXT_SETTER(AppArgs, app_args)
SCHED_TEXT_SETTER(Action, action)
SCHED_TEXT_SETTER(Week, week)
SCHED_TEXT_SETTER(Cmd, cmd)

}  // extern "C"

#undef SCHED_SETTER
#undef SCHED_NUMBER_SETTER
#undef SCHED_FLAG_SETTER
#undef SCHED_TYPE_SETTER
#undef SCHED_TEXT_SETTER
