// The rebuild of /etc/resolv.conf from the source the DNS mode chooses.
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "service_internal.h"
#include "vexo/net.h"
#include "vexo/service.h"
#include "vlibc/conf.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/proc.h"
#include "vlibc/impl/file_image.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("net_dns_update");

namespace {

constexpr int kDnsLockSeconds = 5;

bool Exists(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0;  // path-ok: root's own resolver files in /etc
}

bool DnsModeStatic() {
    char mode[32] = "";
    return VLIBCFileGetKeyValue(VLIBC_INFO_CONF, "dns_mode", mode, sizeof mode, 0) > 0 &&
           strcasecmp(mode, "static") == 0;
}

// The file to copy into place, or NULL when there is nothing to do.
const char *ChooseSource() {
    if (DnsModeStatic()) {
        return VLIBCFileExist(VEXO_RESOLV_CONF_STATIC) ? VEXO_RESOLV_CONF_STATIC : nullptr;
    }
    if (VLIBCFileExist(VEXO_RESOLV_CONF_PPPOE) && VEXOPPPoEIsConnected(0) > 0) {
        return VEXO_RESOLV_CONF_PPPOE;
    }
    if (!VLIBCFileExist(VEXO_RESOLV_CONF_DHCPC)) {
        return nullptr;
    }
    if (VLIBCProcIsProcAlive("/sbin/dhcpcd")) {
        return VEXO_RESOLV_CONF_DHCPC;
    }
    // A lease file that no client keeps up to date any more.
    unlink(VEXO_RESOLV_CONF_DHCPC);  // path-ok: root's own /etc
    return nullptr;
}

// Puts source in place of /etc/resolv.conf under lock_host; the previous file
// is kept as the .update copy until the caller decides.
bool Replace(const char *source, bool &locked) {
    if (VLIBCFileLock(VLIBC_LOCK_HOST | VLIBC_LOCK_EX, kDnsLockSeconds) != 0) {
        VLIBC_LOG(LOG_ERR, "VLIBCFileLock failed.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return false;
    }
    locked = true;
    // path-ok: root's own /etc
    if (Exists(VEXO_RESOLV_CONF) && rename(VEXO_RESOLV_CONF, VEXO_RESOLV_CONF_UPDATE) != 0) {
        VLIBC_ERR(VLIBC_E_RENAME);
        return false;
    }
    // The source is read only as a regular file (a FIFO there never blocks), and the copy is
    // a new file renamed over the name, never written through whatever stands there.
    if (vlibc::ReplaceWithCopy(kUnit, source, VEXO_RESOLV_CONF, 0644) != 1) {
        VLIBC_LOG(LOG_ERR, "copy %s form %s failed: %m", VEXO_RESOLV_CONF, source);
        VLIBC_ERR(VEXO_NET_E_COPY);
        return false;
    }
    if (chmod(VEXO_RESOLV_CONF, 0644) != 0) {  // path-ok: root's own /etc
        VLIBC_LOG(LOG_ERR, "chmod %s failed: %m", VEXO_RESOLV_CONF);
        VLIBC_ERR(VLIBC_E_CHILD);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int VLIBNetDNSUpdate(void) try {
    bool locked = false;
    vlibc::ScopeExit always([&] {
        unlink(VEXO_RESOLV_CONF_STATIC);  // path-ok: root's own /etc
        if (locked) {
            VLIBCFileUnlock(VLIBC_LOCK_HOST);
        }
    });
    const char *source = ChooseSource();
    // path-ok: root's own resolver files in /etc
    if (!source || VLIBCExec("/usr/bin/diff", source, VEXO_RESOLV_CONF, nullptr) == 0) {
        unlink(VEXO_RESOLV_CONF_UPDATE);  // path-ok: root's own /etc
        return 0;
    }
    if (!Replace(source, locked)) {
        if (Exists(VEXO_RESOLV_CONF_UPDATE)) {
            rename(VEXO_RESOLV_CONF_UPDATE, VEXO_RESOLV_CONF);  // path-ok: root's own /etc
        }
        return -1;
    }
    VEXOServiceDdnsDaemonAction(VEXO_SERVICE_RELOAD);
    VLIBNetService(VEXO_SERVICE_RELAYD, VEXO_SERVICE_RELOAD, nullptr);
    unlink(VEXO_RESOLV_CONF_UPDATE);  // path-ok: root's own /etc
    return 0;
}
VLIBC_CATCH_ALL(-1)
