/*
 * Clears the Time Machine share setting and restarts Bonjour, but only if the deleted share is the
 * one in use.
 */
#include <syslog.h>

#include "time_machine_internal.h"
#include "vexo/file_service.h"
#include "vlibc/conf.h"
#include "vlibc/unicode.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("time_machine_share_delete");

extern "C" int VEXOTimeMachineShareDelete(const char *szShare) {
    if (!szShare) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    char current[shares::kTimeMachineShareSize];
    const int n = VEXOTimeMachineShareGet(current, sizeof current);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get time machine share, errno=0x[%X]", VLIBCErrGet());
        return -1;
    }
    // No share set, or another one (compared without regard to case), counts as success.
    if (n == 0 || VLIBCUnicodeUTF8StrCaseCmp(szShare, current) != 0) {
        return 0;
    }
    // The restart runs only after a successful write; if it fails, the key stays cleared.
    if (VLIBCINFOSetKeyValue(shares::kTimeMachineKey, "") != 0 || !shares::RestartBonjour()) {
        VLIBC_LOG(LOG_ERR, "Failed to VLIBCINFOSetKeyValue 'time_machine_share', errno=0x%X", VLIBCErrGet());
        return -1;
    }
    return 0;
}
