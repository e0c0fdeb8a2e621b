// Whether a text is an IPv4 host address.
#include "vexo/net.h"
#include "vlibc/impl/unit.h"

// Needs four parts from VLIBNetSepIP, then checks the range of each.
VLIBC_UNIT("net_is_ip_addr");

extern "C" int VLIBNetIsIPAddr(const char *szAddr) {
    if (!szAddr) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    int v[4];
    bool ok = VLIBNetSepIP(szAddr, v) == 4 && v[0] >= 1 && v[0] <= 223 && v[0] != 127;
    for (int i = 1; ok && i < 4; ++i) {
        ok = v[i] >= 0 && v[i] <= 255;
    }
    if (!ok) {
        VLIBC_ERR(VEXO_NET_E_ADDR);
        return 0;
    }
    return 1;
}
