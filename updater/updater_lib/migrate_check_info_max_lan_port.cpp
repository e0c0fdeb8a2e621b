// Copies maxlanport from the factory settings into the live settings.
#include "updater_lib_internal.h"

// The value is copied as text, without being parsed or range-checked. Either step failing gives
// -1, and the closing log line is written on both outcomes.
UPDLIB_UNIT();

extern "C" int MigrateCheckInfoMaxLanPort(void) {
    constexpr char kName[] = "MigrateCheckInfoMaxLanPort";
    char value[32] = {};
    int result = 0;
    // Zero counts as failure too, so the live setting is left alone unless there is a value to
    // copy.
    if (VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, "maxlanport", value, sizeof(value), 0) <= 0) {
        UPDLIB_LOG("[%s] failed to get maxlanport from /etc.defaults/vexoinfo.conf errno=[0x%04X %s:%d]", kName,
                   VLIBC_ERR_ARGS);
        result = -1;
    } else if (VLIBCFileSetKeyValue(VLIBC_INFO_CONF, "maxlanport", value, UPDLIB_QUOTED_FORMAT) < 0) {
        UPDLIB_LOG("[%s] failed to set maxlanport(%s) into /etc/vexoinfo.conf errno=[0x%04X %s:%d]", kName, value,
                   VLIBC_ERR_ARGS);
        result = -1;
    }
    UPDLIB_LOG("[%s] %s !", kName, result == 0 ? "Success" : "Failed");
    return result;
}
