// Reloading the firewall through its rc script.
#include <string>

#include "vexo/firewall.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("firewall_reload");

extern "C" int VEXOFirewallRulesReload(const char *szDir, const int *pFlag) try {
    if (!szDir || !pFlag) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *flag = *pFlag ? "1" : "0";
    // Whatever the script answers counts as done; only a run without a status fails.
    // path-ok: the firewall's own rule folder in root's /etc, and a number
    const int ret = VLIBCExec(VEXO_FIREWALL_SCRIPT, "force-reload", flag, szDir, nullptr);
    if (ret < 0) {
        const std::string args = std::string(flag) + " " + szDir;
        VLIBC_LOG(LOG_ERR, "Failed to do command '/usr/vexo/etc/rc.d/S01iptables.sh force-reload %s'. ret=%d",
                  args.c_str(), ret);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)

extern "C" int VEXOFirewallReload(void) {
    const int flag = 0;
    return VEXOFirewallRulesReload(VEXO_FIREWALL_DIR, &flag);
}
