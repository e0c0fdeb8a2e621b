// A port list back into the two parts of port text.
#include <string>

#include "servconf_internal.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

// A walk over the port list builds the ports text, and a walk over the protocol table builds the
// protocols text from the mask of the first node. Both are made as strings and copied into the
// caller's buffers at the end. A list whose nodes differ in protocols is refused, because the
// result has just one protocols part for all ports.
VLIBC_UNIT("service_conf_ports_to_str");

extern "C" int VEXOServiceConfPortsToStr(const VEXO_SERVICE_CONF_PORT *pList, char *szPorts, int cbPorts,
                                         char *szProtocols, int cbProtocols) try {
    if (!pList || !szPorts || !szProtocols ||
        !(pList->protocols & (VEXO_SERVICE_PROTO_TCP | VEXO_SERVICE_PROTO_UDP))) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    std::string ports;
    for (const VEXO_SERVICE_CONF_PORT *p = pList; p; p = p->next) {
        if (p->protocols != pList->protocols) {
            VLIBC_ERR(VLIBC_E_ARG);
            VLIBC_LOG(LOG_ERR, "Different protocol in port linked list[0x%04X %s:%d]", VLIBC_ERR_ARGS);
            return -1;
        }
        if (!ports.empty()) {
            ports += ',';
        }
        if (p->is_range) {
            // The ends of a range may come in either order: port 90 with port_end 80 is written as
            // "80:90".
            const int lo = p->port < p->port_end ? p->port : p->port_end;
            const int hi = p->port < p->port_end ? p->port_end : p->port;
            ports += std::to_string(lo) + ":" + std::to_string(hi);
        } else {
            ports += std::to_string(p->port);
        }
    }
    std::string protocols;
    for (int row = 0; row < VEXOServiceProtocolCount(); ++row) {
        int bit = 0;
        char name[8];
        if (VEXOServiceProtocolBitGet(row, &bit) != 0 || !(pList->protocols & bit)) {
            continue;
        }
        if (VEXOServiceProtocolNameGet(row, name, sizeof name) != 0) {
            return -1;
        }
        protocols += protocols.empty() ? "" : ",";
        protocols += name;
    }
    // The ports are copied first, so szPorts may already be filled when the protocols do not fit.
    // Use neither buffer after -1.
    if (!vlibc::CopyOut(ports, szPorts, cbPorts) || !vlibc::CopyOut(protocols, szProtocols, cbProtocols)) {
        VLIBC_ERR(netsvc::kErrArrayTooSmall);
        VLIBC_LOG(LOG_ERR, "input array too small[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
