// Renames the setting run_ntpdate to run_ntpd.
#include "updater_lib_internal.h"

// Carries the value over to the new key and then deletes the old one; a failure in either step
// makes the result -1.
UPDLIB_UNIT();

extern "C" int UpdateNtpToNtpd(void) {
    char value[32] = {};
    int result = 0;
    if (VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "run_ntpdate", value, sizeof(value), 0) > 0) {
        if (VLIBCFileSetKeyValue(VLIBC_INFO_CONF, "run_ntpd", value, UPDLIB_QUOTED_FORMAT) < 0) {
            UPDLIB_LOG("Failed to add run_ntpd in /etc/vexoinfo.conf.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
            result = -1;
        }
        if (VLIBCFileRemoveKey(VLIBC_INFO_CONF, "run_ntpdate") < 0) {
            UPDLIB_LOG("Failed to remove run_ntpdate in /etc/vexoinfo.conf.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
            result = -1;
        }
    } else {
        // The result stays 0 here, so a repeated run, which finds run_ntpdate already gone, logs
        // this and still succeeds.
        UPDLIB_LOG("Failed to get run_ntpdate in /etc/vexoinfo.conf.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
    }
    UPDLIB_LOG("updater: %s, err=%d", "UpdateNtpToNtpd", result);
    return result;
}
