// The record of the power back end.
#include <string.h>

#include "sched_internal.h"

// Fills a back end record with the power schedule's functions once the requested name matches, so
// that callers can reach them through the record's pointers.
VLIBC_UNIT("vexoautopower_init");

namespace {
constexpr char kName[] = "vexoautopower";
}

extern "C" int vexoautopower_init(const char *szName, VEXO_SCHED_BACKEND *pBackend) {
    VLIBC_CHECK_ARG(NULL != szName, -1);
    VLIBC_CHECK_ARG(NULL != pBackend, -1);
    // A mismatch returns before the record is touched, so the caller's fields keep their earlier
    // values.
    if (strcmp(szName, kName) != 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "backend name is mismatch for vexoautopower!! [%s]", szName);
        return -1;
    }
    pBackend->name = kName;
    pBackend->sync = AutoPowerSync;
    pBackend->create = AutoPowerTaskCreate;
    pBackend->edit = AutoPowerTaskEdit;
    pBackend->del = AutoPowerTaskDelete;
    pBackend->get_default = AutoPowerTaskGetDefault;
    pBackend->owns_id = AutoPowerOwnsID;
    pBackend->get_by_id = AutoPowerTaskGetByID;
    pBackend->status = AutoPowerTaskStatus;
    pBackend->list = AutoPowerTaskList;
    return 0;
}
