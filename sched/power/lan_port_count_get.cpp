// The number of LAN ports of the unit.
#include <stdio.h>
#include <stdlib.h>

#include "sched_internal.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"

// Asks the kernel for the port count first, then the maxlanport setting, then settles for 1; a
// missing, unreadable, zero or negative kernel value moves on to the setting.
#define VEXO_NETIF_NUM_PATH "/proc/sys/kernel/vexo_internal_netif_num"

extern "C" int LanPortCountGet(void) {
    vlibc::UniqueFile fp(fopen(VEXO_NETIF_NUM_PATH, "re"));  // path-ok: /proc
    int n = 0;
    if (fp && fscanf(fp.get(), "%d", &n) == 1 && n > 0) {
        return n;
    }
    char value[16];
    if (VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, "maxlanport", value, sizeof value, 0) > 0) {
        return atoi(value);
    }
    return 1;
}

#undef VEXO_NETIF_NUM_PATH
