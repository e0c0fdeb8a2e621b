/*
 * Reads the maxdisks number from the default settings afresh at each call.
 */
#include <stdlib.h>

#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc_internal.h"

VLIBC_UNIT("conf_maxdisks_get");

extern "C" int VLIBCConfMaxdisksGet(void) {
    static constexpr const char kKey[] = "maxdisks";
    char value[64] = {};
    if (VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, kKey, value, sizeof value, 0) > 0) {
        // Text that does not start with a number gives 0 as well, but without the log line.
        return atoi(value);
    }
    VLIBC_LOG(LOG_ERR, "Failed to VLIBCFileGetKeyValue(%s,%s)", VLIBC_INFO_DEFAULTS_CONF, kKey);
    return 0;
}
