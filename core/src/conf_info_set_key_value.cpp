/*
 * Changes one setting in VLIBC_INFO_CONF under the exclusive lock.
 */
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc_internal.h"

VLIBC_UNIT("conf_info_set_key_value");

extern "C" int VLIBCINFOSetKeyValue(const char *szKey, const char *szValue) {
    if (!szKey || !szValue) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | VLIBC_LOCK_EX, 5) != 0) {
        return -1;  // the lock's code stays
    }
    int set = VLIBCFileSetKeyValue(VLIBC_INFO_CONF, szKey, szValue, "%s=\"%s\"\n");
    int unlocked = VLIBCFileUnlock(VLIBC_LOCK_VEXOINFO);
    // The unlock has run even after a failed write. If only the unlock fails, the result is -1
    // although the value was written.
    return set == 1 && unlocked == 0 ? 0 : -1;
}
