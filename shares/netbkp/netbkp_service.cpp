// The network-backup service: rsync and the network-backup daemon, then sshd,
// which serves rsync over ssh where the model has it.
#include <string.h>

#include "vexo/file_service.h"
#include "vexo/service.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("netbkp_service");

extern "C" int VEXONetBkpService(int iAction) {
    if (iAction != VEXO_NETBKP_STOP && iAction != VEXO_NETBKP_START) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    const char *word = iAction == VEXO_NETBKP_STOP ? "stop" : "start";
    // Any exit status counts: only a script that gives none back fails.
    // path-ok: "start" or "stop" for root's own rc script
    if (VLIBCExec(VEXO_RC_DIR "S84rsyncd.sh", word, nullptr) < 0 ||
        // path-ok: "start" or "stop" for root's own rc script
        VLIBCExec(VEXO_RC_DIR "S85vexonetbkpd.sh", word, nullptr) < 0) {
        return -1;
    }
    char ssh[8] = "";
    if (VLIBCFileGetKeyValue(VLIBC_INFO_DEFAULTS_CONF, "supportssh", ssh, sizeof ssh, 0) <= 0) {
        if (VLIBCErrGet() == VLIBC_E_BUFFER) {
            return 0;  // a longer value is not "yes"
        }
        VLIBC_ERR(VLIBC_E_READ);
        return -1;
    }
    if (strcmp(ssh, "yes") != 0) {
        return 0;
    }
    // path-ok: "start" or "restart" for root's own rc script
    return VLIBCExec(VEXO_RC_DIR "S95sshd.sh", iAction == VEXO_NETBKP_START ? "start" : "restart", nullptr) < 0 ? -1
                                                                                                               : 0;
}
