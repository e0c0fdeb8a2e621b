// Sorting a task list by any parameter of parm_table.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "sched_internal.h"

VLIBC_UNIT("sched_sort");

extern "C" int VEXOSchedTaskListSort(VEXO_SCHED_TASK **pTaskList, const char *szKey, int order) {
    VLIBC_CHECK_ARG(((void *)0) != pTaskList, -1);
    VLIBC_CHECK_ARG(NULL != szKey, -1);
    if (!*pTaskList) {
        return 0;
    }
    SCHED_PARM parm_table[SCHED_PARM_COUNT];
    SchedParmTableBuild(parm_table, *pTaskList);
    for (int i = 0; i < SCHED_PARM_COUNT; ++i) {
        if (strcmp(parm_table[i].szKey, szKey) == 0) {
            return SchedTaskListSortByIndex(pTaskList, i, order);
        }
    }
    return -1;
}

extern "C" int SchedTaskListSortByIndex(VEXO_SCHED_TASK **pTaskList, int index, int order) {
    VLIBC_CHECK_ARG(((void *)0) != pTaskList, -1);
    VLIBC_CHECK_ARG(NULL != *pTaskList, -1);
    VLIBC_CHECK_ARG(0 <= index && index < SCHED_PARM_COUNT, -1);
    int n = 0;
    for (VEXO_SCHED_TASK *t = *pTaskList; t; t = t->next) {
        ++n;
    }
    vlibc::UniqueMalloc<VEXO_SCHED_TASK *> tasks(
        static_cast<VEXO_SCHED_TASK **>(calloc(static_cast<size_t>(n), sizeof(VEXO_SCHED_TASK *))));
    if (!tasks.get()) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        VLIBC_LOG(LOG_ERR, "calloc [%d] failed. %m", n);
        return -1;
    }
    VEXO_SCHED_TASK **a = tasks.get();
    int k = 0;
    for (VEXO_SCHED_TASK *t = *pTaskList; t; t = t->next) {
        a[k++] = t;
    }

    // The row's field sits at the same offset in every task.
    SCHED_PARM parm_table[SCHED_PARM_COUNT];
    SchedParmTableBuild(parm_table, a[0]);
    const SCHED_PARM &row = parm_table[index];
    const size_t offset = static_cast<size_t>(static_cast<char *>(row.pValue) - reinterpret_cast<char *>(a[0]));
    auto value = [offset](VEXO_SCHED_TASK *t) { return reinterpret_cast<const char *>(t) + offset; };
    // Ordered as passes of neighbour swaps would order them, swapping only
    // where the earlier value compares above the later: equal values keep
    // their list order.
    std::stable_sort(a, a + n, [&](VEXO_SCHED_TASK *x, VEXO_SCHED_TASK *y) {
        return row.fnCompare(value(x), value(y)) < 0;
    });

    for (int i = 0; i < n; ++i) {
        VEXO_SCHED_TASK *t = a[order == 1 ? i : n - 1 - i];
        VEXO_SCHED_TASK *after = i + 1 < n ? a[order == 1 ? i + 1 : n - 2 - i] : nullptr;
        t->next = after;
    }
    *pTaskList = a[order == 1 ? 0 : n - 1];
    return 0;
}
