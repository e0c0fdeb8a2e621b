/*
 * Tells under a shared lock whether a setting is "yes" in any letter case: 1 if so, 0 for another
 * or empty value, -1 on failure.
 */
#include <strings.h>

#include "conf_internal.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc_internal.h"

VLIBC_UNIT("conf_setting_is_yes");

int vlibc::ConfSettingIsYes(const char *key, int timeout) {
    if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_SH, timeout) != 0) {
        return -1;
    }
    char value[8] = "";
    int n = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, key, value, sizeof value, 0);
    // Saved before the unlock, which could set a code of its own.
    int code = VLIBCErrGet();
    if (VLIBCFileUnlock(VLIBC_LOCK_VEXOINFO) != 0) {
        return -1;
    }
    if (n < 0 && code != VLIBC_E_BUFFER) {
        return -1;  // a value too long for "yes" is simply another value
    }
    return n > 0 && strcasecmp(value, "yes") == 0 ? 1 : 0;
}
