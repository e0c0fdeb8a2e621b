// The prefix length of a netmask.
#include <stdint.h>

#include "vexo/net.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_cal_mask");

extern "C" int VLIBNetCalMask(const int values[4]) {
    if (!values) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        // A negative part is no mask either: it would fill the word with ones.
        if (values[i] < 0 || values[i] > 255) {
            VLIBC_ERR(VEXO_NET_E_ADDR);
            return 0;
        }
        word |= static_cast<uint32_t>(values[i]) << (24 - 8 * i);
    }
    int ones = 0;
    while (word & 0x80000000u) {
        ++ones;
        word <<= 1;
    }
    if (word != 0) {
        VLIBC_ERR(VEXO_NET_E_ADDR);
        return 0;
    }
    return ones;
}
