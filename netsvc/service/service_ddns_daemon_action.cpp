// The dynamic-DNS daemon: its rc script, or SIGHUP to make it read its
// settings again.
#include <signal.h>
#include <syslog.h>

#include "service_internal.h"
#include "vexo/service.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("service_ddns_daemon_action");

namespace {

// The status of a signal by pid file, as the kill command would give it.
int HupStatus(const char *pidFile) { return VLIBCProcSignalByPidFile(pidFile, SIGHUP) == 0 ? 0 : 1; }

}  // namespace

extern "C" int VEXOServiceDdnsDaemonAction(int iAction) try {
    int status = 0;
    switch (iAction) {
    case VEXO_SERVICE_START:
    case VEXO_SERVICE_RESTART:
        status = netsvc::RcRun("S09DDNS.sh", "restart");
        break;
    case VEXO_SERVICE_STOP:
    case VEXO_SERVICE_RELOAD:
        if (VLIBCProcCountByName("/usr/vexo/sbin/ddnsd") == 0) {
            return 0;
        }
        if (iAction == VEXO_SERVICE_STOP) {
            status = netsvc::RcRun("S09DDNS.sh", "stop");
            break;
        }
        // The heartbeat daemon first; its failure is only logged.
        if (int rc = HupStatus("/var/run/heartbeatd.pid"); rc != 0) {
            VLIBC_LOG(LOG_ERR, "failed to [%s], ret=%d", "/bin/kill -HUP `cat /var/run/heartbeatd.pid`", rc);
        }
        status = HupStatus("/var/run/ddnsd.pid");
        break;
    default:
        return 1;
    }
    if (status != 0) {
        syslog(LOG_ERR, "%s(%d) : Failed to do action %d on DDNS daemon, return value=%d", kUnit, __LINE__, iAction,
               status);
        return -1;
    }
    return 1;
} VLIBC_CATCH_ALL(-1)
