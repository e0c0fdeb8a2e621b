// The next free task id: 1 when free, else the first gap, else one above the largest.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "sched_internal.h"

VLIBC_UNIT("schedule_task_next_id");

namespace {

// The next free id by the rule above from a whole task list, and the number
// of tasks listed; 0 or -1.
int NextFromList(long long &next, int &n) {
    VEXO_SCHED_TASK *list = nullptr;
    n = ScheduleTaskList(&list, nullptr);
    vlibc::ScopeExit freeList([&] { ScheduleTaskListRelease(list); });
    if (n < 0) {
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    vlibc::UniqueMalloc<long long> slots(static_cast<long long *>(malloc(sizeof(long long) * size_t(n))));
    if (!slots.get()) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        VLIBC_LOG(LOG_ERR, "Alloc id slot failed. num:[%d] " VLIBC_ERR_FMT, n, VLIBC_ERR_ARGS);
        return -1;
    }
    long long *ids = slots.get();
    int k = 0;
    for (VEXO_SCHED_TASK *t = list; t && k < n; t = t->next) {
        ids[k++] = t->id;
    }
    std::sort(ids, ids + k);
    next = ids[k - 1] + 1;
    if (ids[0] >= 2) {
        next = 1;
    } else {
        for (int i = 0; i + 1 < k; ++i) {
            if (ids[i + 1] > ids[i] + 1) {
                next = ids[i] + 1;
                break;
            }
        }
    }
    return 0;
}

}  // namespace

int ScheduleTaskNextID(int *pID) {
    VLIBC_CHECK_ARG(NULL != pID, -1);
    long long next = 1;
    int n = 0;
    // An open batch keeps the ids between its new sections.
    int rc = SchedBatchNextID(&next, &n);
    if (rc == SCHED_BATCH_NOT_HELD) {
        rc = NextFromList(next, n);
    }
    if (rc != 0) {
        return -1;
    }
    if (n == 0) {
        *pID = 1;
        return 0;
    }
    if (next > INT_MAX) {
        VLIBC_ERR(VLIBC_E_BUFFER);  // no id is left above the largest
        VLIBC_LOG(LOG_ERR, "Alloc id slot failed. num:[%d] " VLIBC_ERR_FMT, n, VLIBC_ERR_ARGS);
        return -1;
    }
    *pID = static_cast<int>(next);
    return 0;
}
