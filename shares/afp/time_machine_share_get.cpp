/*
 * Reads the Time Machine share's name, returning 1 with a name, 0 with none and -1 on failure.
 */
#include <stdio.h>
#include <syslog.h>

#include "time_machine_internal.h"
#include "vexo/file_service.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("time_machine_share_get");

extern "C" int VEXOTimeMachineShareGet(char *szShare, int cbShare) {
    if (!szShare || cbShare <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    // Callers may read the buffer after a result of 0, so it must hold "" by then.
    szShare[0] = '\0';
    char value[shares::kTimeMachineShareSize];
    const int n = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, shares::kTimeMachineKey, value, sizeof value, 0);
    if (n < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to VLIBCFileGetKeyValue 'time_machine_share', errno=0x%X", VLIBCErrGet());
        return -1;
    }
    if (n <= 1) {
        VLIBC_LOG(LOG_DEBUG, "key time_machine_share is not found");
        return 0;
    }
    // A name longer than cbShare - 1 bytes is cut, still with result 1.
    snprintf(szShare, static_cast<size_t>(cbShare), "%s", value);
    return 1;
}
