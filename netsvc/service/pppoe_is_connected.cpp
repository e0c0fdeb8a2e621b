// Whether the PPPoE connection is up, and with the repair flag the setting
// made to agree with it.
#include <string.h>

#include "service_internal.h"
#include "vexo/service.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

// The answer combines the pppoe_enable setting with the presence of an adsl-connect process, both
// looked at under one lock on the settings file. The result is 1 for connected, 0 for not
// connected and -1 for an error.
VLIBC_UNIT("pppoe_is_connected");

namespace {

constexpr int kPppoeLockSeconds = 5;
constexpr int kPppoeMaxPids = 256;
constexpr char kConnect[] = "adsl-connect";

int StateUnderLock(bool repair) {
    char value[8] = "";
    const int n = VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "pppoe_enable", value, sizeof value, 0);
    if (n == 0) {
        return 0;
    }
    // A value too long for the 8 bytes cannot be "yes", so a buffer error counts as disabled
    // below; other read errors end the call.
    if (n < 0 && VLIBCErrGet() != VLIBC_E_BUFFER) {
        return -1;
    }
    if (n < 0 || strcmp(value, "yes") != 0) {
        // Disabled: a connection left over is ended.
        if (VLIBCProcIsProcAlive(kConnect)) {
            netsvc::ShellRun("/usr/sbin/adsl-stop > /dev/null 2>&1");
        }
        return 0;
    }
    int pids[kPppoeMaxPids];
    // Just the count matters here; the pids themselves are not used.
    const int running = VLIBCPs(kConnect, pids, kPppoeMaxPids);
    if (running != 0) {
        return running > 0 ? 1 : -1;
    }
    if (repair && VLIBCFileSetKeyValue(VLIBC_INFO_CONF, "pppoe_enable", "no", "%s=\"%s\"\n") != 1) {
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOPPPoEIsConnected(int bRepair) {
    // Repair may write the setting, so it needs the exclusive lock; a plain query shares it.
    const unsigned op = bRepair ? VLIBC_LOCK_EX : VLIBC_LOCK_SH;
    if (VLIBCFileLock(VLIBC_LOCK_VEXOINFO | op, kPppoeLockSeconds) != 0) {
        return -1;
    }
    const int state = StateUnderLock(bRepair != 0);
    if (VLIBCFileUnlock(VLIBC_LOCK_VEXOINFO) != 0) {
        return -1;
    }
    return state;
}

extern "C" int VEXOPPPoEIsConnectedRepair(void) { return VEXOPPPoEIsConnected(1); }
