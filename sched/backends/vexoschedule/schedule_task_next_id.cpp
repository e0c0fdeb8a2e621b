// The next free task id: 1 when free, else the first gap, else one above the largest.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>

#include "sched_internal.h"

VLIBC_UNIT("schedule_task_next_id");

int ScheduleTaskNextID(int *pID) {
    VLIBC_CHECK_ARG(NULL != pID, -1);
    VEXO_SCHED_TASK *list = nullptr;
    int n = ScheduleTaskList(&list, nullptr);
    vlibc::ScopeExit freeList([&] { ScheduleTaskListRelease(list); });
    if (n < 0) {
        return -1;
    }
    if (n == 0) {
        *pID = 1;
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
    long long next = ids[k - 1] + 1;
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
    if (next > INT_MAX) {
        VLIBC_ERR(VLIBC_E_BUFFER);  // no id is left above the largest
        VLIBC_LOG(LOG_ERR, "Alloc id slot failed. num:[%d] " VLIBC_ERR_FMT, n, VLIBC_ERR_ARGS);
        return -1;
    }
    *pID = static_cast<int>(next);
    return 0;
}
