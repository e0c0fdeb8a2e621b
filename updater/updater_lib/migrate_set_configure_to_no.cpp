// Sets configured="no" when neither installation marker exists.
#include "updater_lib_internal.h"

// Either marker alone is enough to leave the key untouched and return 0. With both absent the key
// is written, and -1 means that write failed.
UPDLIB_UNIT();

extern "C" int MigrateSetConfigureToNo(void) {
    if (VLIBCFileExist("/.WEBINST_OK") || VLIBCFileExist("/.GRINST_OK")) {
        return 0;
    }
    if (VLIBCINFOSetKeyValue("configured", "no") < 0) {
        UPDLIB_LOG("[%s] Failed to set 'configured' of /etc/vexoinfo.conf to no", "MigrateSetConfigureToNo");
        return -1;
    }
    UPDLIB_LOG("[%s] Success to set 'configured' of /etc/vexoinfo.conf to no", "MigrateSetConfigureToNo");
    return 0;
}
