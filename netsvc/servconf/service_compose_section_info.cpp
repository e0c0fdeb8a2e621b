// A deep copy of a service section in front of a list.
#include <stdlib.h>

#include "servconf_internal.h"
#include "vlibc/impl/unit.h"

// Copies a section together with its source and destination port lists and puts the copy at the
// head of the caller's list. The copy shares no port items with the original, so each can be freed
// on its own.
VLIBC_UNIT("service_compose_section_info");

namespace {

// A copy of a port list in its order, or false (nothing left behind).
bool CopyPorts(const VEXO_SERVICE_CONF_PORT *src, VEXO_SERVICE_CONF_PORT **out) {
    *out = nullptr;
    VEXO_SERVICE_CONF_PORT **tail = out;
    for (; src; src = src->next) {
        auto *item = static_cast<VEXO_SERVICE_CONF_PORT *>(malloc(sizeof(VEXO_SERVICE_CONF_PORT)));
        if (!item) {
            VLIBC_ERR(VLIBC_E_NOMEM);
            VEXOServiceConfPortFree(*out);
            *out = nullptr;
            return false;
        }
        *item = *src;
        item->next = nullptr;
        *tail = item;
        // tail points at the link to fill next, which keeps the order without walking the list
        // again.
        tail = &item->next;
    }
    return true;
}

}  // namespace

extern "C" int VEXOServiceComposeSectionInfo(const VEXO_SERVICE_CONF_SECTION *pSection,
                                             VEXO_SERVICE_CONF_SECTION **ppList) {
    if (!pSection || !ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    auto *copy = static_cast<VEXO_SERVICE_CONF_SECTION *>(calloc(1, sizeof(VEXO_SERVICE_CONF_SECTION)));
    if (!copy) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    *copy = *pSection;
    // Until CopyPorts replaces them, the copy's list pointers are still those of pSection. If the
    // source ports fail, dst_ports still belongs to pSection, so the cleanup must free src_ports
    // alone.
    if (!CopyPorts(pSection->src_ports, &copy->src_ports) || !CopyPorts(pSection->dst_ports, &copy->dst_ports)) {
        VEXOServiceConfPortFree(copy->src_ports);
        free(copy);
        return -1;
    }
    copy->next = *ppList;
    *ppList = copy;
    return 0;
}
