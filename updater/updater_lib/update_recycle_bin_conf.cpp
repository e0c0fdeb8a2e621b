// Brings the recycle-bin settings of the shares to the current form.
#include "updater_lib_internal.h"
#include "vexo/share.h"

UPDLIB_UNIT();

extern "C" int UpdateRecycleBinConf(void) {
    if (VEXOShareRecycleBinUpgrade() < 0) {
        UPDLIB_LOG("Upgrade recycle bin conf failed. [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
