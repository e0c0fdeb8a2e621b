// Records one event in the event log.
#include "vexo/ha.h"
#include "vexo/user.h"
#include "vlibc/log.h"
#include "vlibc_internal.h"

VLIBC_UNIT("log_set1");

// Builds the event's text, sends it to syslog and, while HA runs, passes it on as the node's role
// asks. Without a text nothing is sent; after that a failed step only turns the result into -1 and
// the next one still runs.
extern "C" int VEXOLogSet1(int type, int level, long lEventCode, const char *szArg1, const char *szArg2,
                           const char *szArg3, const char *szArg4) {
    // A missing string leaves its placeholder standing; an empty one blanks it.
    const char *args[4] = {szArg1, szArg2, szArg3, szArg4};
    for (const char *&arg : args) {
        // VEXOLogEventTextGet refuses null strings, hence the "". For the template "@1 to @2", a
        // null first string and "x" as the second give "@1 to x".
        arg = !arg ? "" : !*arg ? " " : arg;
    }
    vlibc::UniqueMalloc<char> text(VEXOLogEventTextGet(lEventCode, "enu", args[0], args[1], args[2], args[3]));
    if (!text.get()) {
        VLIBC_LOG(LOG_ERR, "Fail to convert event key.");
        return -1;
    }
    const char *user = VEXOLogUserNameGet();
    int rc = 0;
    if (VEXOLogSyslogSend(type, level, text.get(), user) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to send syslog to remote server.");
        rc = -1;
    }
    if (!VEXOHAIsRunning()) {
        return rc;
    }
    const int role = VEXOHADlNodeRoleGet();
    if (role == VEXO_HA_ROLE_LOG_DB || role == VEXO_HA_ROLE_LOG_BOTH) {
        if (VEXOHADlLogMessageWrite(type, level, text.get(), user) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to write syslog to database.");
            rc = -1;
        }
    }
    // Tested apart from the database role, because VEXO_HA_ROLE_LOG_BOTH takes both branches.
    if (role == VEXO_HA_ROLE_LOG_REMOTE || role == VEXO_HA_ROLE_LOG_BOTH) {
        if (VEXOHADlLogMessageSend(type, level, text.get(), user) < 0) {
            VLIBC_LOG(LOG_ERR, "Failed to send syslog to remote node.");
            rc = -1;
        }
    }
    return rc;
}
