// Applies the configured time zone again, so the zone files match the running build.
#include <stdlib.h>

#include "updater_lib_internal.h"
#include "vexo/timezone.h"

UPDLIB_UNIT();

extern "C" int UpdateZoneInfo(void) try {
    char first[256] = {};
    vlibc::UniqueMalloc<char> longer;
    const char *zone = first;
    int len = 0;
    if (VEXOZoneGet(first, sizeof(first), &len) != 0) {
        if (VLIBCErrGet() != VLIBC_E_BUFFER || len <= 0 ||
            !(longer.reset(static_cast<char *>(calloc(static_cast<size_t>(len), 1))), longer.get()) ||
            VEXOZoneGet(longer.get(), len, &len) != 0) {
            UPDLIB_LOG("get timezone failed");
            return -1;
        }
        zone = longer.get();
    }
    syslog(LOG_WARNING, "update zoneinfo: %s", zone);
    // The setter takes the daylight-saving flag from the C library itself; the
    // question is still asked, as the clock file tells it.
    int daylight = 0;
    if (VEXOZoneIsDayLightSaving(&daylight) != 0) {
        daylight = 0;
    }
    if (VEXOZoneSet(zone) < 0) {
        UPDLIB_LOG("set timezone failed");
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
