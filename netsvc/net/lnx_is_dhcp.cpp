// Whether an interface takes its address from DHCP.
#include <string.h>
#include <syslog.h>

#include <string>

#include "net_internal.h"
#include "vexo/net.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("lnx_is_dhcp");

namespace {
constexpr int kDhcpLockSeconds = 5;
}

extern "C" int BlVEXOLnxIsDHCP(const char *szIf) try {
    if (!szIf) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    if (VLIBCFileLock(VLIBC_LOCK_HOST | VLIBC_LOCK_SH, kDhcpLockSeconds) != 0) {
        syslog(LOG_ERR, "%s(%d) VLIBCFileLock failed.", __func__, __LINE__);
        return 0;
    }
    vlibc::ScopeExit unlock([] { VLIBCFileUnlock(VLIBC_LOCK_HOST); });
    const std::string path = netsvc::IfcfgPath(szIf);
    char proto[16] = "";
    // path-ok: an interface's ifcfg file in root's own /etc/sysconfig
    if (VLIBCFileGetKeyValue(path.c_str(), "BOOTPROTO", proto, sizeof proto, 0) <= 0) {
        syslog(LOG_ERR, "%s(%d) Get BOOTPROTO failed.(%X)", __func__, __LINE__, VLIBCErrGet());
        // A file that names no protocol is a static one from now on.
        // path-ok: an interface's ifcfg file in root's own /etc/sysconfig
        if (VLIBCFileSetKeyValue(path.c_str(), "BOOTPROTO", "static", "%s=%s\n") < 0) {
            syslog(LOG_ERR, "%s(%d) VLIBCFileSetKeyValue(%s, BOOTPROTO, static) failed.(%X)", __func__, __LINE__,
                   path.c_str(), VLIBCErrGet());
        }
        return 0;
    }
    return strcmp(proto, "dhcp") == 0 ? 1 : 0;
}
VLIBC_CATCH_ALL(0)
