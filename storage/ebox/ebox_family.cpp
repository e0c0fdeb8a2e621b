// The chip families by deviceid.
#include <string.h>

#include "vexo/ebox.h"

// Finds the chip number anywhere in the deviceid text; a null text belongs to neither family.
extern "C" int EboxIs3xxx(const char *szDeviceId) {
    return szDeviceId && (strstr(szDeviceId, "3726") || strstr(szDeviceId, "3826")) ? 1 : 0;
}

extern "C" int EboxIs9705(const char *szDeviceId) { return szDeviceId && strstr(szDeviceId, "9705") ? 1 : 0; }
