// Shared by the units of the scheduler: the task-file back end's operations and
// paths, the fixed-moment entries of the date functions and the cron signal.
#ifndef SCHED_INTERNAL_H
#define SCHED_INTERNAL_H

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexoautopower.h"
#include "vexosched.h"
#include "vexoschedule.h"
#include "vlibc/plugin.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/sections.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// The task files: readers use only the working copy.
#define SCHED_TASK_MASTER_PATH "/usr/vexo/etc/scheduled_tasks"
#define SCHED_TASK_WORK_PATH "/tmp/scheduled_tasks"
#define SCHED_TASK_TEMP_PREFIX "/tmp/scheduled_tasks.tmp"
// The task runner that the cron daemon starts for each enabled task.
#define SCHED_TASK_RUNNER "/tmp/vexoschedtask"

// Whether the working copy is there for the readers: a file the core's readers take.
// Anything else someone put at its name in /tmp holds none of our tasks and counts as
// no working copy; the next write replaces it.
inline bool SchedWorkCopyPresent() { return static_cast<bool>(vlibc::OpenRegular(SCHED_TASK_WORK_PATH)); }

// Fills a task from a hash as SchedTaskFromHash does; without decodeCmd the
// command is taken as it stands, and every missing key takes its default.
int SchedTaskFillFromHash(VEXO_SCHED_TASK *pTask, const VLIBC_SZHASH *pHash, bool decodeCmd);

// The pairs of one task section for SchedTaskFromHash, without a hash: only
// the values of the keys a task takes are kept.
class SchedTaskPairs {
public:
    // The body's pairs as vlibc::GetSectionPairs reads them into an empty
    // hash: 0 none, more when there are, -1 when it would fail (ask it for
    // the error).
    int Read(std::string_view body);
    // SchedTaskFromHash of that hash; zeroed: the task holds only zeros.
    int FillTask(VEXO_SCHED_TASK *pTask, bool zeroed = false) const;

private:
    // The value of a key, found by its row of the table when row is not -1.
    const char *Get(const char *szKey, int row) const;
    std::string values_[SCHED_PARM_COUNT];
    bool has_[SCHED_PARM_COUNT] = {};
};

// The block a walk reads each task into, all zeros: made at the first use,
// cleared at each later one; NULL when it cannot be made.
inline VEXO_SCHED_TASK *SchedZeroedTask(vlibc::UniqueMalloc<VEXO_SCHED_TASK> &block) {
    if (block.get()) {
        memset(block.get(), 0, sizeof(VEXO_SCHED_TASK));
    } else {
        block.reset(static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK))));
    }
    return block.get();
}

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

struct SCHED_TASK_PLUGIN;

// Whether a plug-in record's stages run nothing: it found no script for its
// event (its arguments are then seen by nobody).
inline bool SchedPluginRunsNothing(const VLIBC_PLUGIN &plugin) {
    return plugin.inited && plugin.scripts && plugin.scripts->nItem == 0;
}

// --- the task-file back end
int ScheduleTaskList(VEXO_SCHED_TASK **pTaskList, SCHED_TASK_FILTER filter);
// What ScheduleTaskList reads, task by task in file order (the list holds
// them in reverse), each with its next run and back end set and accepted by
// the filter, handed to take: a task that take keeps (true) is then its own
// heap block, else the same memory, cleared, serves the next one.  0, or -1
// where the list fails.
int ScheduleTaskWalk(SCHED_TASK_FILTER filter, const std::function<bool(VEXO_SCHED_TASK *)> &take);
int ScheduleTaskGetByID(int id, VEXO_SCHED_TASK *pTask);
int ScheduleTaskGetDefault(VEXO_SCHED_TASK *pTask);
int ScheduleTaskNextID(int *pID);
int ScheduleTaskWrite(int id, const VEXO_SCHED_TASK *pTask);
int ScheduleTaskCreate(VEXO_SCHED_TASK *pTask);
int ScheduleTaskEdit(VEXO_SCHED_TASK *pTask);
int ScheduleTaskDelete(int id);
int ScheduleCrontabSync(void);
int ScheduleTaskStatus(VEXO_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment);

// Several sections written in one write of both task files, as ScheduleTaskWrite
// of each in turn leaves them: their names and the texts vlibc::SectionTextFor
// made of their pairs; 1 or -1.
int ScheduleTaskWriteMany(const std::vector<std::pair<std::string_view, std::string_view>> &sections);

// --- the task-file batch (vexosched_batch.h)
// The answer of the hooks below when no batch is open, or when the batch does
// not hold what is asked.
constexpr int SCHED_BATCH_NOT_HELD = -2;
// ScheduleTaskWrite of a section the batch holds, made in memory: 1, or -1 as
// the write would fail.  Otherwise what the batch holds is written first.
int SchedBatchTaskWrite(int id, const VEXO_SCHED_TASK *pTask);
// The body the working copy gives for a section: 1 and the body, 0 absent.
int SchedBatchSectionBody(const char *szSection, std::string_view &body);
// The sections of the working copy as the batch holds them; false when none is open.
bool SchedBatchSections(std::vector<vlibc::SectionSpan> &out);
// The next free id as ScheduleTaskNextID chooses it from the tasks the batch
// holds, and the number of tasks listed: 0, or -1 when the list failed.
int SchedBatchNextID(long long *pNext, int *pCount);
// A block for a whole read of the working copy: while a batch's crontab sync
// runs, the one its image had (its pages already in memory), else a new one;
// Give hands it back when done with it.
std::string SchedImageBlockTake(void);
void SchedImageBlockGive(std::string &block);
// Whether an open batch takes the crontab sync for its end.
bool SchedBatchDefersSync(void);
// Whether an open batch took the plug-in record of a change of the task file
// (whose crontab sync it holds), to run its later stage at its end with the
// result of the write and the sync (the record is then the batch's).
bool SchedBatchDeferPost(struct SCHED_TASK_PLUGIN *pPlugin);

// The schedule of a crontab line (its newline cut) as VEXOScheduleGet reads
// it, with func naming the caller in the messages: 1, or -1 for a line of
// another form.
int SchedScheduleFromLine(const char *func, const char *line, PVEXOSCHEDULE pSchedule);
// What VEXOScheduleGet logs when /etc/crontab or its line cannot be read.
void SchedScheduleLineUnread(const char *func);

// Frees every task of a list.
void ScheduleTaskListRelease(VEXO_SCHED_TASK *pList);
// Hangs a list after the last task of the caller's list.
void SchedTaskListAppend(VEXO_SCHED_TASK **pTaskList, VEXO_SCHED_TASK *pTail);

// The defaults of a new task of a back end: id -1, the start date 0/0/0, the
// run time 0:00, enabled, daily, the name and app name given, every other
// field the table's default; backend and next trigger time keep their values.
int SchedTaskDefaultFill(VEXO_SCHED_TASK *pTask, const char *szName, const char *szAppName);

// The status codes of a task's run.
enum {
    SCHED_STATUS_DONE = 3,         // exit status 0
    SCHED_STATUS_NOT_STARTED = 4,  // the shell could not be started
    SCHED_STATUS_SIGNALLED = 6,    // ended by a signal: the comment holds its number
    SCHED_STATUS_FAILED = 7,       // a nonzero exit status: the comment holds it
};
// Runs a command through the shell and reports how it ended, the number of a
// signal or exit status in the comment (at most 3 digits, cut to cbComment).
void SchedShellStatus(const char *szCmd, int *pStatusCode, char *szComment, int cbComment);

// --- the power back end
int AutoPowerFromTask(VEXO_AUTO_POWER_ENTRY *pEntry, const VEXO_SCHED_TASK *pTask);
int AutoPowerToTask(VEXO_SCHED_TASK *pTask, const VEXO_AUTO_POWER_ENTRY *pEntry, int isOff);
int AutoPowerTaskGetDefault(VEXO_SCHED_TASK *pTask);
int AutoPowerTaskGetByID(int id, VEXO_SCHED_TASK *pTask);
int AutoPowerTaskList(VEXO_SCHED_TASK **pTaskList, SCHED_TASK_FILTER filter);
int AutoPowerEntryStore(int id, const VEXO_SCHED_TASK *pTask);
int AutoPowerTaskCreate(VEXO_SCHED_TASK *pTask);
int AutoPowerTaskEdit(VEXO_SCHED_TASK *pTask);
int AutoPowerTaskDelete(int id);
int AutoPowerSync(void);
int AutoPowerTaskStatus(VEXO_SCHED_TASK *pTask, int *pStatusCode, char *szComment, int cbComment);

// The hardware record converted to UTC at the moment now: each entry moved by
// the zone's offset then, its weekdays rotated across midnight.  0, or -1
// with 0x0D00 for a count outside 0-100 or an hour that leaves the week.
int AutoPowerHWToUTC(const VEXO_AUTO_POWER_HW *pLocal, time_t now, VEXO_AUTO_POWER_HW *pUTC);

// --- the back-end table and the task operations behind the public ones
#define SCHED_BACKEND_MAX 16

// The plug-in record of one task operation.
typedef struct SCHED_TASK_PLUGIN {
    VLIBC_PLUGIN plugin;
    int result;                       // the operation's result
    const VEXO_SCHED_TASK *pOrgTask;  // the task as stored before, or NULL
    const VEXO_SCHED_TASK *pNewTask;  // the task as the caller passes it, or NULL
} SCHED_TASK_PLUGIN;

// Fills the table once per process; 0 or -1 (the next call starts again).
int SchedBackendInit(void);
// The table's records in order (after SchedBackendInit), and their number.
VEXO_SCHED_BACKEND *SchedBackendTable(int *pCount);
// The back end's create and edit alone, without the plug-ins.
int SchedTaskDispatchCreate(VEXO_SCHED_TASK *pTask);
int SchedTaskDispatchEdit(VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskCreate(VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskEdit(VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetDefault(VEXO_SCHED_TASK *pTask);
int VEXOSchedTaskGetByID(int id, VEXO_SCHED_TASK *pTask);
int SchedTaskPluginInit(SCHED_TASK_PLUGIN *pPlugin, const char *szEvent, const VEXO_SCHED_TASK *pOrgTask,
                        const VEXO_SCHED_TASK *pNewTask);
int SchedTaskPluginRun(int stage, SCHED_TASK_PLUGIN *pPlugin);
int SchedTaskPluginExit(SCHED_TASK_PLUGIN *pPlugin);

#endif
