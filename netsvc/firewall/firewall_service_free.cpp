// Freeing a firewall service list.
#include <stdlib.h>

#include "vexo/firewall.h"

// Frees each record after its two port lists, reading next before the record is gone; NULL does
// nothing.
extern "C" void VEXOFirewallServiceFree(VEXO_FIREWALL_SERVICE *pList) {
    while (pList) {
        VEXO_FIREWALL_SERVICE *next = pList->next;
        VLIBCSzListFree(pList->dst.ports);
        VLIBCSzListFree(pList->src.ports);
        free(pList);
        pList = next;
    }
}
