// The defaults of a new power task.
#include "sched_internal.h"

VLIBC_UNIT("autopower_task_get_default");

int AutoPowerTaskGetDefault(VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    return SchedTaskDefaultFill(pTask, "Power", "#schedule:power_on_off#");
}
