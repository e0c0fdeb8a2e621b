// Task lists: freeing them and joining them.
#include <stdlib.h>

#include "sched_internal.h"

// Walks chains of tasks linked by their next pointers, freeing one node by node or hanging a
// second chain on the end of the first.
VLIBC_UNIT("sched_task_list_free");

void ScheduleTaskListRelease(VEXO_SCHED_TASK *pList) {
    while (pList) {
        // The link is read before the node that holds it is freed.
        VEXO_SCHED_TASK *next = pList->next;
        free(pList);
        pList = next;
    }
}

void SchedTaskListAppend(VEXO_SCHED_TASK **pTaskList, VEXO_SCHED_TASK *pTail) {
    VEXO_SCHED_TASK **tail = pTaskList;
    // For an empty list this is the head pointer itself, so no special case is needed.
    while (*tail) {
        tail = &(*tail)->next;
    }
    *tail = pTail;
}

extern "C" int VEXOSchedTaskListFree(VEXO_SCHED_TASK **pTaskList) {
    VLIBC_CHECK_ARG(NULL != pTaskList, -1);
    ScheduleTaskListRelease(*pTaskList);
    *pTaskList = nullptr;
    return 0;
}
