// Freeing rules and adapter records.
#include <stdlib.h>

#include "vexo/firewall.h"

// Frees a whole chain of rules with their ports buffers, and adapter records through it; both
// functions accept NULL.
extern "C" void VEXOFirewallRulesFree(VEXO_FW_RULES *pRules) {
    while (pRules) {
        // Read before the node is freed.
        VEXO_FW_RULES *next = pRules->next;
        free(pRules->ports);
        free(pRules);
        pRules = next;
    }
}

extern "C" void VEXOFirewallAdapterRulesFree(VEXO_FW_ADAPTER *pAdapter) {
    if (pAdapter) {
        VEXOFirewallRulesFree(pAdapter->rules);
        free(pAdapter);
    }
}
