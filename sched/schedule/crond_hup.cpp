// SIGHUP to the cron daemon through its pid file, so it rereads /etc/crontab.
#include <signal.h>

#include "sched_internal.h"
#include "vexoschedule.h"
#include "vlibc/file.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("crond_hup");

int SchedCrondHup(void) {
    if (!VLIBCFileExist(VEXO_CROND_PID_PATH)) {
        return 0;
    }
    // The core's signal refuses a pid file that names no single process ("-1", "1 2").
    return VLIBCProcSignalByPidFile(VEXO_CROND_PID_PATH, SIGHUP) == 0 ? 0 : -1;
}
