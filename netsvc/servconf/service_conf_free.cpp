// Freeing port, section and file lists of the registry.
#include <stdlib.h>

#include "vexo/service_conf.h"

// Frees linked lists from the inside out: a file record frees its sections, and a section frees
// its two port lists. Each loop reads the next link before it frees the node, and a null list does
// nothing.
extern "C" void VEXOServiceConfPortFree(VEXO_SERVICE_CONF_PORT *pList) {
    while (pList) {
        VEXO_SERVICE_CONF_PORT *next = pList->next;
        free(pList);
        pList = next;
    }
}

extern "C" void VEXOServiceConfSectionFree(VEXO_SERVICE_CONF_SECTION *pList) {
    while (pList) {
        VEXO_SERVICE_CONF_SECTION *next = pList->next;
        VEXOServiceConfPortFree(pList->src_ports);
        VEXOServiceConfPortFree(pList->dst_ports);
        free(pList);
        pList = next;
    }
}

extern "C" void VEXOServiceConfFree(VEXO_SERVICE_CONF *pList) {
    while (pList) {
        VEXO_SERVICE_CONF *next = pList->next;
        VEXOServiceConfSectionFree(pList->sections);
        free(pList);
        pList = next;
    }
}
