// One task of the task file by its id.
#include <stdio.h>

#include <string>

#include "sched_internal.h"
#include "vlibc/file.h"
#include "vlibc/szhash.h"

VLIBC_UNIT("schedule_task_get_by_id");

namespace {

struct LastBatchRead {
    bool valid = false;
    int n = 0;
    std::string body;
    SchedTaskPairs pairs;
};
thread_local LastBatchRead tLastBatchRead;

}  // namespace

// 1 found and filled; 0 not stored (the task is then marked NotExisted); -1.
int ScheduleTaskGetByID(int id, VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    VLIBC_SZHASH *hash = VLIBCSzHashAlloc(4096);
    if (!hash) {
        return -1;
    }
    vlibc::ScopeExit freeHash([&] { VLIBCSzHashFree(hash); });
    pTask->state = SCHED_STATE_NOTEXISTED;
    pTask->backend = VEXO_SCHED_BACKEND_SCHEDULE;
    char section[32];
    snprintf(section, sizeof section, "%ld", long(id));
    // An open batch answers from the working copy it holds.
    std::string_view body;
    const int held = SchedBatchSectionBody(section, body);
    if (held == SCHED_BATCH_NOT_HELD && !SchedWorkCopyPresent()) {
        return 0;
    }
    // The batch's body is read without a hash when it can be, and the same
    // body asked for again (a task loaded, then edited) is not read again.
    LastBatchRead &last = tLastBatchRead;
    bool paired = false;
    int n = 0;
    if (held == SCHED_BATCH_NOT_HELD) {
        n = VLIBCFileGetSection(SCHED_TASK_WORK_PATH, section, &hash);
    } else if (held != 0) {
        if (!last.valid || last.body != body) {
            last.valid = false;
            last.n = last.pairs.Read(body);
            last.body.assign(body);
            last.valid = last.n >= 0;
        }
        paired = last.valid;
        n = paired ? last.n : vlibc::GetSectionPairs(body, &hash);
    }
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Get section [%s] from [%s] failed. " VLIBC_ERR_FMT, section, SCHED_TASK_WORK_PATH,
                  VLIBC_ERR_ARGS);
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    if ((paired ? last.pairs.FillTask(pTask) : SchedTaskFromHash(pTask, hash)) != 0) {
        VLIBC_LOG(LOG_ERR, "Init task from hash failed. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    if (SchedTaskNextTriggerUpdate(pTask) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to obtain next trigger time. id:[%ld]. " VLIBC_ERR_FMT, long(pTask->id),
                  VLIBC_ERR_ARGS);
        return -1;
    }
    return 1;
}
