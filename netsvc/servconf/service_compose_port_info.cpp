// A checked copy of a port item in front of a list.
#include <stdlib.h>

#include "servconf_internal.h"
#include "vlibc/impl/unit.h"

// Checks a port item and puts a heap copy of it at the head of the caller's list, which stays
// unchanged on failure.
VLIBC_UNIT("service_compose_port_info");

extern "C" int VEXOServiceComposePortInfo(const VEXO_SERVICE_CONF_PORT *pItem, VEXO_SERVICE_CONF_PORT **ppList) {
    // At least one of TCP and UDP must be set, and the order of the ports is checked only for a
    // range.
    if (!pItem || !ppList || (pItem->direction != 0 && pItem->direction != 1) ||
        (pItem->is_range != 0 && pItem->is_range != 1) ||
        !(pItem->protocols & (VEXO_SERVICE_PROTO_TCP | VEXO_SERVICE_PROTO_UDP)) ||
        (pItem->is_range && pItem->port_end < pItem->port)) {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "Bad Parameters![0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    auto *copy = static_cast<VEXO_SERVICE_CONF_PORT *>(malloc(sizeof(VEXO_SERVICE_CONF_PORT)));
    if (!copy) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        VLIBC_LOG(LOG_ERR, "Failed to allocate VEXO_SERVICE_CONF_PORT! [0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    }
    *copy = *pItem;
    // Replaces the link copied from the item, so none of the item's own followers join the list.
    copy->next = *ppList;
    *ppList = copy;
    return 0;
}
