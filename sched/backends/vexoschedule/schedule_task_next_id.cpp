// The next free task id: 1 when free, else the first gap, else one above the largest.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "sched_internal.h"

VLIBC_UNIT("schedule_task_next_id");

namespace {

// The next free id by the rule above from the tasks the whole list would
// hold (each read into one block), and their number; 0 or -1.
int NextFromList(long long &next, int &n) {
    std::vector<long long> slots;
    bool held = true;  // false: no memory for the ids
    n = 0;
    const int listed = ScheduleTaskWalk(nullptr, [&](VEXO_SCHED_TASK *t) {
        ++n;
        if (held) {
            try {
                slots.push_back(t->id);
            } catch (const std::bad_alloc &) {
                held = false;
            }
        }
        return false;
    });
    if (listed < 0) {
        n = -1;
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    if (!held) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        VLIBC_LOG(LOG_ERR, "Alloc id slot failed. num:[%d] " VLIBC_ERR_FMT, n, VLIBC_ERR_ARGS);
        return -1;
    }
    long long *ids = slots.data();
    const int k = n;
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
