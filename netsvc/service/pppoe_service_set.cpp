// Connecting and disconnecting the PPPoE dial-up: its setting, then the PPPoE
// start or stop program.
#include "service_internal.h"
#include "vexo/service.h"
#include "vlibc/conf.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("pppoe_service_set");

namespace {

// The start program's status for a connection it cannot make for now.
constexpr int kStartRefused = 19;

}  // namespace

extern "C" int VEXOPPPoEServiceSet(int op) {
    VLIBC_CHECK_ARG((op == 1 || op == 0), -1);
    if (op == 0) {
        if (VLIBCINFOSetKeyValue("pppoe_enable", "no") != 0) {
            VLIBCINFOSetKeyValue("pppoe_enable", "yes");
            return -1;
        }
        netsvc::ShellRun("/usr/sbin/adsl-stop > /dev/null 2>&1");
        return 0;
    }
    if (VLIBCINFOSetKeyValue("pppoe_enable", "yes") != 0) {
        VLIBCINFOSetKeyValue("pppoe_enable", "no");
        return -1;
    }
    const int status = netsvc::ShellRun("/usr/sbin/adsl-start > /dev/null 2>&1");
    if (status == 0) {
        return 0;
    }
    VLIBCINFOSetKeyValue("pppoe_enable", "no");
    return status == kStartRefused ? kStartRefused : -1;
}
