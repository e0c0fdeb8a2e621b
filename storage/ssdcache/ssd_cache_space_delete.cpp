// Deleting an SSD-cache space.
#include "vexo/space_ssd_cache.h"
#include "vlibc_internal.h"

VLIBC_UNIT("ssd_cache_space_delete");

// The deletion of spaces is not written yet: every SSD-cache space stays.
extern "C" int VEXOSSDCacheSpaceDelete(const char *szSsdPath) {
    VLIBC_LOG(LOG_ERR, "VEXOSSDCacheSpaceDelete(%s): not available yet", szSsdPath ? szSsdPath : "(null)");
    VLIBC_ERR(VLIBC_E_SYSTEM);
    return -1;
}
