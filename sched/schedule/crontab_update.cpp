// Replacing, appending or removing the /etc/crontab line that holds a key.
#include <sys/stat.h>

#include "sched_internal.h"
#include "vexoschedule.h"
#include "vlibc/file.h"

// Edits one crontab line chosen by a key. Given a line, it probes for the key, then replaces the
// match or adds the line when there is none; given no line, it removes the match. A successful
// call also sets the file's mode again.
VLIBC_UNIT("crontab_update");

extern "C" int VEXOCrontabUpdate(const char *szKey, const char *szLine, int isHup) try {
    if (!szKey) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (szLine) {
        char found[128];
        int rc = VLIBCFileGetLine(VEXO_CRONTAB_PATH, szKey, found, sizeof found, 0);
        if (rc < 0) {
            syslog(LOG_ERR, "%s (%d) Failed to get line in crontab (0x%x)", __func__, __LINE__, VLIBCErrGet());
            return -1;
        }
        if (rc > 0) {
            // The probe has just found the key, so zero lines changed is a failure here; the
            // removal below accepts zero.
            if (VLIBCFileSetLine(VEXO_CRONTAB_PATH, szKey, szLine, 0) < 1) {
                syslog(LOG_ERR, "%s (%d) Failed to set line in crontab (0x%x)", __func__, __LINE__, VLIBCErrGet());
                return -1;
            }
        } else if (VLIBCFileAddLine(VEXO_CRONTAB_PATH, nullptr, szLine, VLIBC_FILE_AFTER) < 1) {
            syslog(LOG_ERR, "%s (%d) Failed to add line in crontab (0x%x)", __func__, __LINE__, VLIBCErrGet());
            return -1;
        }
    } else if (VLIBCFileSetLine(VEXO_CRONTAB_PATH, szKey, nullptr, 0) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to remove line in crontab (0x%x)", __func__, __LINE__, VLIBCErrGet());
        return -1;
    }
    chmod(VEXO_CRONTAB_PATH, 0644);  // path-ok: root's own /etc
    // Only the value 1 signals; a failed signal is logged and the call still returns 0, as the
    // edit stands.
    if (isHup == 1 && SchedCrondHup() != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to hup crond", __func__, __LINE__);
    }
    return 0;
} VLIBC_CATCH_ALL(-1)
