// Whether a text is a netmask; it is put in its normal form.
#include <stdio.h>
#include <string.h>

#include "vexo/net.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_is_ip_mask");

extern "C" int VLIBNetIsIPMask(char *szMask) {
    if (!szMask) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    int v[4];
    if (VLIBNetSepIP(szMask, v) != 4) {
        VLIBC_ERR(VEXO_NET_E_ADDR);
        return 0;
    }
    int prefix = VLIBNetCalMask(v);
    if (prefix < 1 || prefix > 32) {
        VLIBC_ERR(VEXO_NET_E_ADDR);
        return 0;
    }
    // The normal form is never longer than any text that reads as the same mask.
    snprintf(szMask, strlen(szMask) + 1, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
    return 1;
}
