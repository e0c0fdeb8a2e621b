// A firewall service by its name.
#include <string.h>

#include "vexo/firewall.h"

// Walks the list, comparing at most the 64 bytes of name; a NULL list or szName yields NULL.
extern "C" VEXO_FIREWALL_SERVICE *VEXOFirewallServiceFind(VEXO_FIREWALL_SERVICE *pList, const char *szName) {
    for (; pList && szName; pList = pList->next) {
        if (strncmp(pList->name, szName, sizeof pList->name) == 0) {
            return pList;
        }
    }
    return nullptr;
}
