// Whether an interface is a port of a bridge.
#include <stdio.h>
#include <unistd.h>

#include "vexo/net.h"

extern "C" int VLIBNetIsBridgePort(const char *szIf) {
    if (!szIf) {
        return 0;
    }
    char path[128];
    snprintf(path, sizeof path, "/sys/class/net/%s/brport", szIf);
    return access(path, R_OK) == 0 ? 1 : 0;  // path-ok: the kernel's /sys
}
