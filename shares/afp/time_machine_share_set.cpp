/*
 * Stores a new Time Machine share name under two keys, then restarts Bonjour. A null szOld sets it
 * unconditionally; otherwise szOld must match the current share.
 */
#include <syslog.h>

#include "time_machine_internal.h"
#include "vexo/file_service.h"
#include "vlibc/conf.h"
#include "vlibc/unicode.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("time_machine_share_set");

extern "C" int VEXOTimeMachineShareSet(const char *szOld, const char *szNew) {
    if (!szNew) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "bad parameters");
        return -1;
    }
    char current[shares::kTimeMachineShareSize];
    // With no share set, current is "" and the result 0 is no error, so a rename from "a" then
    // changes nothing.
    if (VEXOTimeMachineShareGet(current, sizeof current) < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get time machine share, errno=0x[%X]", VLIBCErrGet());
        return -1;
    }
    // A rename of another share leaves the Time Machine share alone.
    if (szOld && VLIBCUnicodeUTF8StrCaseCmp(szOld, current) != 0) {
        return 0;
    }
    // The steps are not rolled back: if the map key or the restart fails, this key already holds
    // the new name.
    if (VLIBCINFOSetKeyValue(shares::kTimeMachineKey, szNew) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to VLIBCINFOSetKeyValue 'time_machine_share', errno=0x%X", VLIBCErrGet());
        return -1;
    }
    if (VLIBCINFOSetKeyValue(shares::kTimeMachineMapKey, szNew) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to VLIBCINFOSetKeyValue 'time_machine_share_map', errno=0x%X", VLIBCErrGet());
        return -1;
    }
    if (!shares::RestartBonjour()) {
        VLIBC_LOG(LOG_ERR, "Failed to VLIBCINFOSetKeyValue 'time_machine_share', errno=0x%X", VLIBCErrGet());
        return -1;
    }
    return 0;
}
