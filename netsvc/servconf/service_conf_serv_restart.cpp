// Reloading what a registry change affects.
#include "service_internal.h"
#include "vexo/firewall.h"
#include "vexo/service.h"
#include "vexo/service_conf.h"
#include "vlibc/impl/unit.h"

// The flag bits choose what to reload: the firewall first, then the router tool, and after either
// of them the relay service. The first failure ends the call, so the later reloads do not run.
// Flags within 1 to 31 that hold neither bit return 0 without doing anything.
VLIBC_UNIT("service_conf_serv_restart");

namespace {
constexpr char kRouterHup[] = VEXO_ROUTER_TOOL " --hup";
}

extern "C" int VEXOServiceConfServRestart(int flags) {
    if (flags < 1 || flags > 31) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if ((flags & VEXO_SERVICE_CONF_RESTART_FIREWALL) && VEXOFirewallReload() != 0) {
        return -1;
    }
    if (flags & VEXO_SERVICE_CONF_RESTART_ROUTER) {
        if (netsvc::ShellRun(kRouterHup) != 0) {
            VLIBC_ERR(VLIBC_E_CHILD);
            VLIBC_LOG(LOG_ERR, "%s failed![0x%04X %s:%d]", kRouterHup, VLIBC_ERR_ARGS);
            return -1;
        }
    }
    if (flags & (VEXO_SERVICE_CONF_RESTART_FIREWALL | VEXO_SERVICE_CONF_RESTART_ROUTER)) {
        VLIBNetService(VEXO_SERVICE_RELAYD, VEXO_SERVICE_RELOAD, nullptr);  // its result is not looked at
    }
    return 0;
}
