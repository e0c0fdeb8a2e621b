// Whether an interface is among those listed for a mode.
#include <string.h>
#include <syslog.h>

#include "vexo/net.h"
#include "vlibc/impl/unit.h"

// Fetches the mode's listing and compares names exactly; an empty or failed listing is logged and
// also answers 0.
VLIBC_UNIT("net_is_dev_type_match");

namespace {
constexpr int kRecords = 32;
}

extern "C" int VLIBNetIsDevTypeMatch(const char *szIf, int mode) {
    if (!szIf) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    VEXO_NET_INTERFACE_INFO info[kRecords] = {};
    // The listing stops at kRecords entries, so n never passes the end of info, and an interface
    // past that limit is not found.
    const int n = VLIBNetGetInterfaceInfo(info, kRecords, mode);
    if (n <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to VLIBNetGetInterfaceInfo(0x%X)=[%d], vexoerr=[0x%04X]", mode, n, VLIBCErrGet());
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        if (strcmp(info[i].szName, szIf) == 0) {
            return 1;
        }
    }
    VLIBC_ERR(VEXO_NET_E_NOT_DEV);
    return 0;
}
