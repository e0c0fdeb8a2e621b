// Scheduled tasks: the task record, its parameter table, next runs, dates and sorting.
//
// A task is one fixed-size heap record.  One table of parameter descriptions
// (parm_table) drives everything that treats its fields generically: defaults,
// the conversion into the key/value pairs of a task-file section and back, and
// sorting a task list by any parameter.  Single fields are reached through the
// accessors of vexoschedsetter.h and vexoschedgetter.h.
//
// Failures set the error state (0x0D00 bad argument, 0x2000 not found, 0x4000
// a text in the wrong format, 0x2A00 a time that cannot be converted) and are
// logged at the error priority.
#ifndef VEXO_SCHED_H
#define VEXO_SCHED_H

#include "vlibc/szhash.h"

#ifdef __cplusplus
extern "C" {
#endif

// Back ends that own tasks.
enum {
    VEXO_SCHED_BACKEND_SCHEDULE = -2,   // the task file and its crontab lines
    VEXO_SCHED_BACKEND_AUTOPOWER = -3,  // automatic power on and off
};

// Task states and types (the values stored in the record).
enum {
    SCHED_STATE_DISABLED = 0,
    SCHED_STATE_ENABLED = 1,
    SCHED_STATE_NOTEXISTED = 2,
};
enum {
    SCHED_TYPE_ONCE = 0,
    SCHED_TYPE_DAILY = 1,
    SCHED_TYPE_WEEKLY = 2,
    SCHED_TYPE_MONTHLY = 3,
    SCHED_TYPE_YEARLY = 4,
};

// Sizes of the text fields, terminating NUL included.
#define SCHED_NAME_SIZE 4096
#define SCHED_TEXT_SIZE 1024
#define SCHED_WEEK_SIZE 8
#define SCHED_APP_ARGS_SIZE 8192
#define SCHED_CMD_SIZE 16384

// One scheduled task.  Numbers are 32 bits wide; texts are NUL-terminated.
typedef struct VEXO_SCHED_TASK {
    struct VEXO_SCHED_TASK *next;  // task lists are linked through it; NULL ends a list
    int backend;                   // owning back end (VEXO_SCHED_BACKEND_...)
    int id;                        // task number; -1: not saved yet
    unsigned int owner;            // user id of the owner
    char name[SCHED_NAME_SIZE];
    char next_trigger_time[SCHED_TEXT_SIZE];  // "%04u-%02u-%02u %02u:%02u" or "N/A"
    int state;                     // SCHED_STATE_...
    int type;                      // SCHED_TYPE_...
    char week[SCHED_WEEK_SIZE];    // Sunday (index 0) to Saturday; not '0': the day is on
    unsigned int start_year;
    unsigned int start_month;      // 1-12
    unsigned int start_day;
    unsigned int run_hour;
    unsigned int run_min;
    unsigned int repeat_hour;      // hours between runs on one day; 0: one run a day
    unsigned int last_work_hour;   // last hour at which a repeated run may start
    char edit_dialog[SCHED_TEXT_SIZE];
    char edit_form[SCHED_TEXT_SIZE];
    int simple_edit_form;          // flags: 1 yes, 0 no
    int listable;
    int can_edit_name;
    int can_edit_owner;
    int can_run_app_same_time;
    int can_run_task_same_time;
    int can_run_from_ui;
    int can_delete_from_ui;
    int can_edit_from_ui;
    char app[SCHED_TEXT_SIZE];
    char app_name[SCHED_TEXT_SIZE];
    char app_args[SCHED_APP_ARGS_SIZE];
    char action[SCHED_TEXT_SIZE];
    char cmd[SCHED_CMD_SIZE];      // shell command the task runs
} VEXO_SCHED_TASK;

// One entry of an enumeration list; a list ends with {-1, NULL}.
typedef struct SCHED_ENUM {
    int value;
    const char *szName;
} SCHED_ENUM;

extern const SCHED_ENUM sched_state_list[];  // "disabled", "enabled", "NotExisted"
extern const SCHED_ENUM sched_type_list[];   // "once", "daily", "weekly", "monthly", "yearly"

// One row of parm_table.
typedef struct SCHED_PARM {
    const char *szKey;         // key in the task file, and the sort key name
    int isInFile;              // 1: written to and read from the task file
    int isRequired;            // 1: reading fails when the key is missing
    const char *szDefault;     // taken when a key that is not required is missing
    void *pValue;              // the field in the task the table was built for
    int cbValue;               // size of a text field, 0 otherwise
    const SCHED_ENUM *enum_list;  // enumerated fields, else NULL
    int (*ToHashStr)(const void *private_data, char *str, int size);  // number rows only
    int (*fnFromHashStr)(void *private_data, const char *str);        // number rows only
    int (*fnCompare)(const void *a, const void *b);                   // -1, 0 or 1
} SCHED_PARM;

// Rows of parm_table; the order is fixed (messages and the sort use the index).
enum {
    SCHED_PARM_ID = 0,
    SCHED_PARM_BACKEND = 1,
    SCHED_PARM_OWNER = 11,
    SCHED_PARM_NAME = 19,
    SCHED_PARM_CMD = 27,
    SCHED_PARM_NEXT_TRIGGER_TIME = 28,
    SCHED_PARM_STATE = 29,
    SCHED_PARM_TYPE = 30,
    SCHED_PARM_COUNT = 31,
};

// Fills parm_table (SCHED_PARM_COUNT rows) for one task.
void SchedParmTableBuild(SCHED_PARM *parm_table, VEXO_SCHED_TASK *pTask);

// The conversions of the number rows.  Signed texts convert like a 32-bit strtol
// (stops at the first character that is not part of the number, never fails,
// saturates outside 32 bits); unsigned texts like a 32-bit strtoul, except that
// any character left after the number fails with 0x4000.
int SchedLongToStr(const void *private_data, char *str, int size);
int SchedULongToStr(const void *private_data, char *str, int size);
int SchedStrToLong(void *private_data, const char *str);
int SchedStrToULong(void *private_data, const char *str);
int SchedLongCompare(const void *a, const void *b);
int SchedULongCompare(const void *a, const void *b);
int SchedStrCompare(const void *a, const void *b);  // byte-wise

// The name of the first entry with that value; NULL with 0x2000 when absent.
const char *SchedEnumToName(const SCHED_ENUM *enum_list, int value);
// The value of the first entry named exactly szName; -1 with 0x2000 when absent.
int SchedEnumFromName(const SCHED_ENUM *enum_list, const char *szName);

// Fills a task from the pairs of one task-file section (the command is stored in
// base64); 0 or -1, the task then partly filled.
int SchedTaskFromHash(VEXO_SCHED_TASK *pTask, const VLIBC_SZHASH *pHash);
// Replaces the contents of *ppHash by the task's pairs (may replace *ppHash); 0 or -1.
int SchedTaskToHash(VLIBC_SZHASH **ppHash, const VEXO_SCHED_TASK *pTask);

// --- next runs and dates (local time)
typedef struct SCHED_DATE {
    int year;   // four digits
    int month;  // 1-12
    int day;    // 1-31
    int wday;   // 0 Sunday to 6 Saturday
    int hour;   // 0-23
    int min;    // 0-59
} SCHED_DATE;

// Computes the task's next run into its next trigger time field; 0 or -1.
int SchedTaskNextTriggerUpdate(VEXO_SCHED_TASK *pTask);
int SchedDateToday(SCHED_DATE *pDate);
// Brings day and month into range and fills the weekday; 0 or -1.
int SchedDateNormalize(SCHED_DATE *pDate);
// Year, then month, then day, as unsigned numbers: -1, 0 or 1 (-1 also for NULL).
int SchedDateCompare(const SCHED_DATE *pDate1, const SCHED_DATE *pDate2);
// "yyyy/m/d" (year, month and day only) and "h:mm" (hour and min only); 0 or -1 with 0x4000.
int SchedDateParse(const char *szDateOrg, SCHED_DATE *pDate);
int SchedTimeParse(const char *szTimeOrg, SCHED_DATE *pDate);
// The names of the days that are on, joined with ","; a static text, NULL on failure.
const char *SchedWeekJoin(const char *szWeek, const char *const *names, int count);
// A week text of '0' and '1' from comma-separated day names (caseless); static, NULL on failure.
const char *SchedWeekParse(const char *szDays, const char *const *names, int count);
// Seeds rand() once per process.
void SchedRandomInit(void);

// --- sorting: order 1 ascending, anything else descending; stable.
int VEXOSchedTaskListSort(VEXO_SCHED_TASK **pTaskList, const char *szKey, int order);
int SchedTaskListSortByIndex(VEXO_SCHED_TASK **pTaskList, int index, int order);

// --- back ends
// Keeps the tasks for which it returns nonzero.
typedef int (*SCHED_TASK_FILTER)(const VEXO_SCHED_TASK *pTask);

// One back end's operations.  An empty owns_id slot means every id.
typedef struct VEXO_SCHED_BACKEND {
    int id;
    const char *name;
    int (*sync)(void);
    int (*create)(VEXO_SCHED_TASK *pTask);
    int (*edit)(VEXO_SCHED_TASK *pTask);
    int (*del)(int id);  // 1 removed, 0 no such task, -1
    int (*get_default)(VEXO_SCHED_TASK *pTask);
    int (*owns_id)(int id);
    int (*get_by_id)(int id, VEXO_SCHED_TASK *pTask);  // 1 found, 0 not found, -1
    int (*status)(VEXO_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment);
    int (*list)(VEXO_SCHED_TASK **pTaskList, SCHED_TASK_FILTER filter);  // count or -1
} VEXO_SCHED_BACKEND;

// Fills the record of the task-file back end; szName must be "vexoschedule".
int vexoschedule_init(const char *szName, VEXO_SCHED_BACKEND *pBackend);

// --- task operations
// Each task belongs to one back end, chosen by its backend field or, for a
// load by id, by asking the back ends in turn (the task file first).  Editing
// and creating a task run the "task_scheduler" plug-ins of the events
// "task_edit" (before and after) and "task_create" (after), which see the task
// as stored before (ORG_...) and as given (NEW_...) and the result (RESULT).
//
// A caller that changes a stored task: VEXOSchedTaskAlloc, VEXOSchedTaskLoad
// with the id, setters, VEXOSchedTaskSave, VEXOSchedTaskFree.

// A new task of the task-file back end with its defaults (id -1, the name
// "Task <next free id>"); freed with VEXOSchedTaskFree.  NULL on failure.
VEXO_SCHED_TASK *VEXOSchedTaskAlloc(void);
// Frees one task record (not the ones linked from it); 0, or -1 for NULL.
int VEXOSchedTaskFree(VEXO_SCHED_TASK *pTask);
// Id -1 creates the task (its back end gives it an id), any other id edits it; 0 or -1.
int VEXOSchedTaskSave(VEXO_SCHED_TASK *pTask);
// Id -1 fills the task with the defaults of the back end its backend field
// names; another id loads the stored task (0x2000 when no back end has it:
// the task is then marked NotExisted).  0 or -1 (0x0D00 for an id below -1).
int VEXOSchedTaskLoad(int id, VEXO_SCHED_TASK *pTask);
// Frees every task of a list and sets the caller's head to NULL; 0, or -1 for NULL.
int VEXOSchedTaskListFree(VEXO_SCHED_TASK **pTaskList);

#ifdef __cplusplus
}
#endif

#endif
