// The protocol table of port texts.
#include "servconf_internal.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

// A constant table pairs each protocol bit with its lower-case name, and callers walk it by row
// number from 0 up to the count. A row outside the table is an argument error.
VLIBC_UNIT("service_conf_protocol");

namespace {

struct ProtocolRow {
    int bit;
    const char *name;
};
// The row order is the order of names in written port texts, so a list with both bits gives
// "tcp,udp".
constexpr ProtocolRow kProtocols[] = {{VEXO_SERVICE_PROTO_TCP, "tcp"}, {VEXO_SERVICE_PROTO_UDP, "udp"}};
constexpr int kProtocolCount = static_cast<int>(sizeof kProtocols / sizeof kProtocols[0]);

}  // namespace

extern "C" int VEXOServiceProtocolCount(void) { return kProtocolCount; }

extern "C" int VEXOServiceProtocolBitGet(int row, int *pBit) {
    if (row < 0 || row >= kProtocolCount || !pBit) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    *pBit = kProtocols[row].bit;
    return 0;
}

extern "C" int VEXOServiceProtocolNameGet(int row, char *szBuf, int cbBuf) {
    if (row < 0 || row >= kProtocolCount || !szBuf) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!vlibc::CopyOut(kProtocols[row].name, szBuf, cbBuf)) {
        VLIBC_ERR(netsvc::kErrArrayTooSmall);
        VLIBC_LOG(LOG_ERR, "input array too small[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
