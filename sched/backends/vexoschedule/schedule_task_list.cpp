// The tasks of the task file, each with its next run.
#include <stdlib.h>

#include "sched_internal.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"

VLIBC_UNIT("schedule_task_list");

// Appends the readable tasks in reverse file order; a section that cannot be
// read or converted is left out.
int ScheduleTaskList(VEXO_SCHED_TASK **pTaskList, SCHED_TASK_FILTER filter) {
    VLIBC_CHECK_ARG(NULL != pTaskList, -1);
    if (!SchedWorkCopyPresent()) {
        return 0;
    }
    VLIBC_SZLIST *sections = VLIBCSzListAlloc(1024);
    if (!sections) {
        return -1;
    }
    vlibc::ScopeExit freeSections([&] { VLIBCSzListFree(sections); });
    int nSection = VLIBCFileEnumSection(SCHED_TASK_WORK_PATH, &sections);
    if (nSection <= 0) {
        return nSection;
    }
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(4096);
    if (!hash) {
        return -1;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });

    VEXO_SCHED_TASK *local = nullptr;
    vlibc::ScopeExit freeLocal([&] { ScheduleTaskListRelease(local); });
    int count = 0;
    for (int i = 0; i < nSection; ++i) {
        const char *section = VLIBCSzListGet(sections, i);
        VLIBCSzHashClear(hash);
        if (VLIBCFileGetSection(SCHED_TASK_WORK_PATH, section, &hash) < 0) {
            VLIBC_LOG(LOG_ERR, "Get section [%s] from [%s] failed. " VLIBC_ERR_FMT, section, SCHED_TASK_WORK_PATH,
                      VLIBC_ERR_ARGS);
            continue;
        }
        auto *task = static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK)));
        if (!task) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            VLIBC_LOG(LOG_ERR, "malloc VEXO_SCHED_TASK failed. key:[%s]", section);
            return -1;
        }
        vlibc::UniqueMalloc<VEXO_SCHED_TASK> guard(task);
        if (SchedTaskFromHash(task, hash) != 0) {
            VLIBC_LOG(LOG_ERR, "Init task from hash failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            continue;
        }
        if (SchedTaskNextTriggerUpdate(task) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. " VLIBC_ERR_FMT, long(task->id),
                      VLIBC_ERR_ARGS);
            continue;
        }
        if (!filter || filter(task)) {
            task->backend = VEXO_SCHED_BACKEND_SCHEDULE;
            task->next = local;
            local = guard.release();
            ++count;
        }
    }
    if (count == 0) {
        return 0;
    }
    SchedTaskListAppend(pTaskList, local);
    local = nullptr;
    return count;
}
