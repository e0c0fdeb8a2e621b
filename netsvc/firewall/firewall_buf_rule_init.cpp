// A new rule with an empty ports text.
#include <stdlib.h>

#include "vexo/firewall.h"
#include "vlibc/impl/unit.h"

// Allocates a zeroed rule together with its ports buffer, handing over both or neither.
VLIBC_UNIT("firewall_buf_rule_init");

namespace {
constexpr size_t kPortsText = 1024;
}

extern "C" int VEXOFirewallBufRuleInit(VEXO_FW_RULES **ppRule) {
    // *ppRule must be NULL on entry, so a rule already held is not overwritten.
    if (!ppRule || *ppRule) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    auto *rule = static_cast<VEXO_FW_RULES *>(calloc(1, sizeof(VEXO_FW_RULES)));
    char *ports = static_cast<char *>(calloc(1, kPortsText));
    if (!rule || !ports) {
        // Either may be NULL here, which free ignores.
        free(rule);
        free(ports);
        VLIBC_ERR(VLIBC_E_NOMEM);
        return -1;
    }
    rule->ports = ports;
    *ppRule = rule;
    return 0;
}
