#include <syslog.h>

#include "vexo/file_service.h"
#include "vlibc/proc.h"

namespace {

constexpr char kSftpFunc[] = "VEXOSftpIsRunning";

}  // namespace

// On port 22 SFTP is served by sshd, on any other by its own sftpd.
extern "C" int VEXOSftpIsRunning(void) {
    VEXO_SFTP_CONF conf;
    if (VEXOSftpConfGet(VEXO_SFTP_CONF_SETTINGS, &conf) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get SFTP original config.", kSftpFunc, __LINE__);
        return 0;
    }
    const int running = conf.bEnabled && VLIBCProcIsProcAlive(conf.iPort == 22 ? "sshd" : "sftpd") ? 1 : 0;
    VEXOSftpConfFree(&conf);
    return running;
}
