// Splits the setting run_ntpd into run_ntp_client and run_ntp_server.
#include "updater_lib_internal.h"

// The client key inherits the old value, while the server key is set to no regardless:
// run_ntpd=yes becomes run_ntp_client=yes and run_ntp_server=no. UpdateNtpToNtpd writes the
// run_ntpd read here, so it has to run first.
UPDLIB_UNIT();

extern "C" int UpdateNtpdToNtpClient(void) {
    char value[32] = {};
    int result = 0;
    if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "run_ntpd", value, sizeof(value), 0) > 0) {
        if (VLIBCFileSetKeyValue(VLIBC_INFO_CONF, "run_ntp_client", value, UPDLIB_QUOTED_FORMAT) < 0) {
            UPDLIB_LOG("Failed to add run_ntp_client in /etc/vexoinfo.conf. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            result = -1;
        }
        if (VLIBCFileRemoveKey(VLIBC_INFO_CONF, "run_ntpd") < 0) {
            UPDLIB_LOG("Failed to remove run_ntpd in /etc/vexoinfo.conf. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
            result = -1;
        }
    } else {
        UPDLIB_LOG("Failed to get run_ntpd in /etc/vexoinfo.conf. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
    }
    // Outside the branch on purpose of the result: even without a readable run_ntpd, the server
    // key is written.
    if (VLIBCFileSetKeyValue(VLIBC_INFO_CONF, "run_ntp_server", "no", UPDLIB_QUOTED_FORMAT) < 0) {
        UPDLIB_LOG("Failed to add run_ntp_server in /etc/vexoinfo.conf. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    return result;
}
