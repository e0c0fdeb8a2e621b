// The configured IPv4 address of an interface.
#include <string.h>
#include <syslog.h>

#include <string>

#include "net_internal.h"
#include "vexo/net.h"
#include "vlibc/file.h"
#include "vlibc/impl/unit.h"

// Accepts only an interface in the VEXO_NET_IF_BONDS listing, then reads IPADDR from a file, not
// from the live interface. The result is 1 with the address, 0 with a zeroed buffer when no match
// is found, -1 on failure.
VLIBC_UNIT("lnx_get_ip");

extern "C" int VEXOILnxGetIP(const char *szIf, char *szBuf, int cbBuf) try {
    if (!szIf || !*szIf || !szBuf || cbBuf <= 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!VLIBNetIsDevTypeMatch(szIf, VEXO_NET_IF_BONDS)) {
        memset(szBuf, 0, static_cast<size_t>(cbBuf));
        return 0;
    }
    char path[256];
    // For eth0 under DHCP the path is /etc/dhcpc/dhcpcd-eth0.info; a failed DHCP check also
    // returns 0, which selects the ifcfg file.
    if (BlVEXOLnxIsDHCP(szIf)) {
        snprintf(path, sizeof path, "%s%s.info", "/etc/dhcpc/dhcpcd-", szIf);
    } else {
        snprintf(path, sizeof path, "%s%s", VEXO_IFCFG_PREFIX, szIf);
    }
    // path-ok: an interface's ifcfg file in root's own /etc/sysconfig
    if (VLIBCFileGetKeyValue(path, "IPADDR", szBuf, cbBuf, 0) <= 0) {
        szBuf[0] = '\0';
        VLIBC_LOG(LOG_ERR, "Failed to VLIBCFileGetKeyValue(IPADDR) vexoerr=[0x%04X]", VLIBCErrGet());
        return -1;
    }
    return 1;
}
VLIBC_CATCH_ALL(-1)
