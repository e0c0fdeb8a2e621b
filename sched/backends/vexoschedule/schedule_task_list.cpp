// The tasks of the task file, each with its next run.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "sched_internal.h"
#include "vlibc/file.h"
#include "vlibc/impl/sections.h"
#include "vlibc/szhash.h"

VLIBC_UNIT("schedule_task_list");

int ScheduleTaskWalk(SCHED_TASK_FILTER filter, const std::function<bool(VEXO_SCHED_TASK *)> &take) {
    // One read of the file: the sections as listed, each read from that image
    // (or from the one an open batch holds).
    std::string data = SchedImageBlockTake();
    vlibc::ScopeExit giveBlock([&] { SchedImageBlockGive(data); });
    std::vector<vlibc::SectionSpan> sections;
    if (!SchedBatchSections(sections)) {
        if (!SchedWorkCopyPresent()) {
            return 0;
        }
        if (!vlibc::ReadSections(SCHED_TASK_WORK_PATH, data, sections)) {
            return -1;
        }
    }
    if (sections.empty()) {
        return 0;
    }
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(4096);
    if (!hash) {
        return -1;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });

    // A task is some 36 KB: one block serves every task that is not kept.
    vlibc::UniqueMalloc<VEXO_SCHED_TASK> spare;
    std::string section;
    SchedTaskPairs pairs;
    for (const vlibc::SectionSpan &span : sections) {
        section.assign(span.name);
        // Read without a hash when that can be; else the hash gives the error.
        const bool paired = pairs.Read(span.body) >= 0;
        if (!paired) {
            VLIBCSzHashClear(hash);
        }
        if (!paired && vlibc::GetSectionPairs(span.body, &hash) < 0) {
            VLIBC_LOG(LOG_ERR, "Get section [%s] from [%s] failed. " VLIBC_ERR_FMT, section.c_str(), SCHED_TASK_WORK_PATH,
                      VLIBC_ERR_ARGS);
            continue;
        }
        VEXO_SCHED_TASK *task = SchedZeroedTask(spare);
        if (!task) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            VLIBC_LOG(LOG_ERR, "malloc VEXO_SCHED_TASK failed. key:[%s]", section.c_str());
            return -1;
        }
        if ((paired ? pairs.FillTask(task, true) : SchedTaskFromHash(task, hash)) != 0) {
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
            if (take(task)) {
                spare.release();
            }
        }
    }
    return 0;
}

// Appends the readable tasks in reverse file order; a section that cannot be
// read or converted is left out.
int ScheduleTaskList(VEXO_SCHED_TASK **pTaskList, SCHED_TASK_FILTER filter) try {
    VLIBC_CHECK_ARG(NULL != pTaskList, -1);
    VEXO_SCHED_TASK *local = nullptr;
    vlibc::ScopeExit freeLocal([&] { ScheduleTaskListRelease(local); });
    int count = 0;
    const int rc = ScheduleTaskWalk(filter, [&](VEXO_SCHED_TASK *task) {
        task->next = local;
        local = task;
        ++count;
        return true;
    });
    if (rc < 0) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    SchedTaskListAppend(pTaskList, local);
    local = nullptr;
    return count;
} VLIBC_CATCH_ALL(-1)
