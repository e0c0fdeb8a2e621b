// Editing /etc/ntp.conf one line at a time, found by a pattern.
#include "vexo/timezone.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/text.h"

// Replaces, adds or removes a line in ntp.conf. With a line given, a lookup by the pattern decides
// between replacing and adding; a null line means removal.
VLIBC_UNIT("time_update_conf");

extern "C" int VEXOTimeUpdateConf(const char *szPattern, const char *szLine) {
    VLIBC_CHECK_ARG(NULL != szPattern, -1);
    // A line with a line break would add directives of its own to the file.
    VLIBC_CHECK_ARG(!szLine || !vlibc::HasLineBreak(szLine), -1);
    if (!szLine) {
        // Only a negative result is a failure, so removing a line that is not there succeeds.
        if (VLIBCFileSetLine(VEXO_NTP_CONF_PATH, szPattern, nullptr, 0) < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to remove line in ntp.conf (0x%x)", __func__, __LINE__, VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    char found[128];
    // Only the result matters: positive for a match, 0 for none. The text in found is not used.
    int rc = VLIBCFileGetLine(VEXO_NTP_CONF_PATH, szPattern, found, sizeof found, 0);
    if (rc < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get line in ntp.conf (0x%x)", __func__, __LINE__, VLIBCErrGet());
        return -1;
    }
    if (rc > 0) {
        // The lookup has just found a match, so changing 0 lines counts as a failure too.
        if (VLIBCFileSetLine(VEXO_NTP_CONF_PATH, szPattern, szLine, 0) < 1) {
            syslog(LOG_ERR, "%s (%d) Failed to set line in ntp.conf (0x%x)", __func__, __LINE__, VLIBCErrGet());
            return -1;
        }
    } else if (VLIBCFileAddLine(VEXO_NTP_CONF_PATH, nullptr, szLine, VLIBC_FILE_AFTER) < 1) {
        syslog(LOG_ERR, "%s (%d) Failed to add line in ntp.conf (0x%x)", __func__, __LINE__, VLIBCErrGet());
        return -1;
    }
    return 0;
}
