// Reduces /etc/ntp.conf to one preferred server and drops the old ntpdate
// crontab line.
#include <stdio.h>
#include <unistd.h>

#include "updater_lib_internal.h"
#include "vexo/timezone.h"
#include "vexoschedule.h"

UPDLIB_UNIT();

namespace {

constexpr char kPoolFile[] = "/etc/ntp.conf.pool";

// The line the file keeps: its "prefer" line, else its first server line with
// " prefer" added, else the local clock.  Empty after a read error.
std::string ChoosePreferLine() {
    char line[128] = {};
    int rc = VLIBCFileGetLine(VEXO_NTP_CONF_PATH, "prefer", line, sizeof(line), 0);
    if (rc > 0) {
        return line;
    }
    if (rc < 0) {
        UPDLIB_LOG("Failed to get prefer line in /etc/ntp.conf.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return "";
    }
    char server[128] = {};
    rc = VLIBCFileGetLine(VEXO_NTP_CONF_PATH, "server", server, sizeof(server), 0);
    if (rc > 0) {
        snprintf(line, sizeof(line), "%s prefer", server);
        return line;
    }
    if (rc < 0) {
        UPDLIB_LOG("Failed to get server line in /etc/ntp.conf.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return "";
    }
    return "server 127.127.1.0 prefer";
}

}  // namespace

extern "C" int UpdateNtpConf(void) try {
    if (VEXOCrontabUpdate("/usr/sbin/ntpdate", nullptr, 0) < 0) {
        UPDLIB_LOG("Failed to remove ntpdate in /etc/crontab.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
    }
    if (!VLIBCFileExist(VEXO_NTP_CONF_PATH)) {
        return 0;
    }
    if (VEXOTimeUpdateConf("logfile", nullptr) < 0) {
        UPDLIB_LOG("Failed to remove logfile in /etc/ntp.conf.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
    }
    if (VEXOTimeUpdateConf("fudge", nullptr) < 0) {
        UPDLIB_LOG("Failed to remove fudge in /etc/ntp.conf.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
    }
    if (VEXOTimeUpdateConf("driftfile", nullptr) < 0) {
        UPDLIB_LOG("Failed to remove driftfile in /etc/ntp.conf.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
    }
    // Without a chosen line the servers stay: dropping them all for an empty
    // line would leave the daemon nothing to ask.
    std::string prefer = ChoosePreferLine();
    if (!prefer.empty()) {
        for (;;) {
            int rc = VLIBCFileSetLine(VEXO_NTP_CONF_PATH, "server", nullptr, 0);
            if (rc < 0) {
                UPDLIB_LOG("Failed to remove server line in /etc/ntp.conf.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
            }
            if (rc <= 0) {
                break;
            }
        }
        if (VEXOTimeUpdateConf("prefer", prefer.c_str()) < 0) {
            UPDLIB_LOG("Failed to insert prefer server in /etc/ntp.conf.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        }
    }
    if (VEXOTimeUpdateConf("includefile /etc/ntp.conf.pool", nullptr) < 0) {
        UPDLIB_LOG("Failed to remove includefile /etc/ntp.conf.pool");
        return 0;
    }
    unlink(kPoolFile);  // path-ok: root's own /etc
    return 0;
}
VLIBC_CATCH_ALL(0)
