// Whether the configured zone observes daylight saving, as the clock file records it.
#include <string.h>

#include "vexo/timezone.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("zone_is_day_light_saving");

extern "C" int VEXOZoneIsDayLightSaving(int *pOut) {
    if (!pOut) {
        syslog(LOG_ERR, "%s: parameter error", __func__);
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char value[32];
    if (VLIBCFileGetKeyValue(VEXO_CLOCK_PATH, "UTC", value, sizeof value, 0) <= 0) {
        syslog(LOG_ERR, "%s: fail to get UTC", __func__);
        return -1;
    }
    *pOut = strcmp(value, "true") == 0 ? 1 : 0;
    return 0;
}
