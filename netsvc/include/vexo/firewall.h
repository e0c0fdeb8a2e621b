// The firewall's services and rules.
//
// The service list is a built-in table of 25 system services merged with the
// services of the registry (vexo/service_conf.h).  Rules are kept per network
// adapter in "/etc/firewall/<adapter>.conf": [ADAPTER] with the policy and
// one [RULE_<id>] per rule, whose ports are a port list or "SYS:" followed by
// service names.
#ifndef VEXO_FIREWALL_H
#define VEXO_FIREWALL_H

#include "vlibc/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_FIREWALL_DIR "/etc/firewall"
#define VEXO_FIREWALL_SCRIPT "/usr/vexo/etc/rc.d/S01iptables.sh"

// One direction of a service: its protocols (1 tcp, 2 udp, 3 both) and its
// port texts, each "N" or "N-M".
typedef struct VEXO_FIREWALL_PORTS {
    int protocols;
    VLIBC_SZLIST *ports;  // NULL when the direction has none
} VEXO_FIREWALL_PORTS;

typedef struct VEXO_FIREWALL_SERVICE {
    char name[64];
    int supported;     // 1 or 0
    int port_forward;  // 1 or 0
    char title_key_section[64];
    char title_key[128];
    char title[128];  // empty for the built-in services
    char desc_key_section[64];
    char desc_key[128];
    char desc[128];  // empty for the built-in services
    VEXO_FIREWALL_PORTS dst;
    VEXO_FIREWALL_PORTS src;
    struct VEXO_FIREWALL_SERVICE *next;
} VEXO_FIREWALL_SERVICE;

typedef struct VEXO_FW_RULES {
    int id;
    int enabled;  // 1 or 0
    char source[128];
    char *ports;  // heap text
    int protocol;
    int allow;
    struct VEXO_FW_RULES *next;
} VEXO_FW_RULES;

// The rules of one adapter, in file order.
typedef struct VEXO_FW_ADAPTER {
    char adapter[128];
    int policy;
    VEXO_FW_RULES *rules;
} VEXO_FW_ADAPTER;

// Lists the services (registry services first, then the built-in ones in
// reverse table order, ending with telnet): their number, -1 without an address.
int VEXOFirewallServiceEnum(VEXO_FIREWALL_SERVICE **ppList);
// The first service of exactly that name, or NULL.
VEXO_FIREWALL_SERVICE *VEXOFirewallServiceFind(VEXO_FIREWALL_SERVICE *pList, const char *szName);
void VEXOFirewallServiceFree(VEXO_FIREWALL_SERVICE *pList);

// Reads "<dir>/<adapter>.conf" into a new record: the number of rules (0 and
// an empty record when there is no file), -1.  "SYS:" lists keep only names
// of existing services; a rule left without any is dropped.
int VEXOFirewallRuleGetByAdapter(const char *szDir, const char *szAdapter, VEXO_FW_ADAPTER **ppAdapter);
void VEXOFirewallAdapterRulesFree(VEXO_FW_ADAPTER *pAdapter);
void VEXOFirewallRulesFree(VEXO_FW_RULES *pRules);
// A new rule with an empty 1024-byte ports text in the empty *ppRule; 0 or -1.
int VEXOFirewallBufRuleInit(VEXO_FW_RULES **ppRule);

// 1 when a rule of any adapter names the service in its "SYS:" list, 0 when
// none does, -1 (no adapter file, a file not named ".conf", unreadable rules).
int VEXOFirewallServCheckExist(const char *szName);

// Runs the firewall script's "force-reload" for the folder; 0, or -1 when it
// cannot be run.
int VEXOFirewallRulesReload(const char *szDir, const int *pFlag);
// The reload of "/etc/firewall" with the flag 0.
int VEXOFirewallReload(void);

#ifdef __cplusplus
}
#endif

#endif
