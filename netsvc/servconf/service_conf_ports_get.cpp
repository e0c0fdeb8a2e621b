// Port text into a list of port items.
#include <string>

#include "servconf_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

// Text such as "80,443:445/tcp" becomes a linked list of nodes that share one direction and one
// protocol mask. The part after the first slash goes to VEXOServiceConfProtocolParse; the part
// before it is cut at commas, and Number checks each port. The nodes stay in a local, guarded list
// until the whole text has parsed, so a bad item gives the caller nothing. The caller must pass in
// a null list pointer.
VLIBC_UNIT("service_conf_ports_get");

namespace {

bool Number(std::string_view text, int &port) {
    text = netsvc::TrimBlanks(text);
    if (netsvc::ParsePortNumber(text, port)) {
        return true;
    }
    VLIBC_ERR(VLIBC_E_ARG);
    VLIBC_LOG(LOG_ERR, "illegal ports number, port=%s, vexoerr=[0x%04X %s:%d]", std::string(text).c_str(),
              VLIBC_ERR_ARGS);
    return false;
}

}  // namespace

extern "C" int VEXOServiceConfPortsGet(const char *szText, int direction, VEXO_SERVICE_CONF_PORT **ppList) try {
    if (!szText || !ppList || *ppList || (direction != 0 && direction != 1)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const std::string_view text(szText);
    const size_t slash = text.find('/');
    const std::string ports(netsvc::TrimBlanks(text.substr(0, slash)));
    // Without a slash the protocols part is empty, which the parser takes as both tcp and udp.
    const std::string protocols(slash == std::string_view::npos ? "" : netsvc::TrimBlanks(text.substr(slash + 1)));
    const int bits = VEXOServiceConfProtocolParse(protocols.c_str());
    if (bits < 0) {
        return -1;
    }
    VEXO_SERVICE_CONF_PORT *list = nullptr;
    vlibc::ScopeExit freeList([&] { VEXOServiceConfPortFree(list); });
    size_t pos = 0;
    // "80," makes a second pass with an empty item, since pos equals the size then. An empty ports
    // part skips the loop and fails at the list test below.
    while (!ports.empty() && pos <= ports.size()) {
        size_t comma = ports.find(',', pos);
        if (comma == std::string::npos) {
            comma = ports.size();
        }
        const std::string_view item = netsvc::TrimBlanks(std::string_view(ports).substr(pos, comma - pos));
        VEXO_SERVICE_CONF_PORT port{};
        port.direction = direction;
        port.protocols = bits;
        const size_t colon = item.find(':');
        if (!Number(item.substr(0, colon), port.port)) {
            return -1;
        }
        if (colon != std::string_view::npos) {
            port.is_range = 1;
            if (!Number(item.substr(colon + 1), port.port_end)) {
                return -1;
            }
        }
        auto *node = static_cast<VEXO_SERVICE_CONF_PORT *>(malloc(sizeof port));
        if (!node) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            return -1;
        }
        *node = port;
        // Each node goes in front, so "80,443" gives 443 and then 80.
        node->next = list;
        list = node;
        pos = comma + 1;
    }
    if (!list) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    *ppList = list;
    freeList.dismiss();
    return 0;
}
VLIBC_CATCH_ALL(-1)
