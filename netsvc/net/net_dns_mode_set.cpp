// The DNS mode, and the resolver file rebuilt for it.
#include <string.h>

#include "vexo/net.h"
#include "vlibc/conf.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_dns_mode_set");

extern "C" int VLIBNetDNSModeSet(const char *szMode) {
    if (!szMode || (strcmp(szMode, "static") != 0 && strcmp(szMode, "auto") != 0)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (VLIBCINFOSetKeyValue("dns_mode", szMode) != 0) {
        return -1;
    }
    return VLIBNetDNSUpdate();
}
