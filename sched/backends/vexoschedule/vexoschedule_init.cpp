// The record of the task-file back end.
#include <string.h>

#include "sched_internal.h"

// Checks the requested name, then fills the caller's record with the task-file functions, through
// which callers reach this back end.
VLIBC_UNIT("vexoschedule_init");

namespace {
constexpr char kName[] = "vexoschedule";
}

extern "C" int vexoschedule_init(const char *szName, VEXO_SCHED_BACKEND *pBackend) {
    VLIBC_CHECK_ARG(NULL != szName, -1);
    VLIBC_CHECK_ARG(NULL != pBackend, -1);
    // A mismatch returns before any field is set, so the record stays as it was.
    if (strcmp(szName, kName) != 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "backend name is mismatch for vexoschedule!! [%s]", szName);
        return -1;
    }
    // kName has static storage, so the pointer stays valid after return.
    pBackend->name = kName;
    pBackend->sync = ScheduleCrontabSync;
    pBackend->create = ScheduleTaskCreate;
    pBackend->edit = ScheduleTaskEdit;
    pBackend->del = ScheduleTaskDelete;
    pBackend->get_default = ScheduleTaskGetDefault;
    pBackend->owns_id = nullptr;  // every id may be a task of the task file
    pBackend->get_by_id = ScheduleTaskGetByID;
    pBackend->status = ScheduleTaskStatus;
    pBackend->list = ScheduleTaskList;
    return 0;
}
