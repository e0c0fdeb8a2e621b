// Moves the web server's intermediate CA certificate to the certificate
// folder.  The command lines are fixed texts.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "updater_lib_internal.h"
#include "vlibc/impl/file_image.h"

UPDLIB_UNIT();

namespace {

constexpr char kOldCert[] = "/usr/vexo/apache/conf/server-ca.crt";
constexpr char kCertDir[] = "/usr/vexo/etc/ssl/ssl.intercrt";
constexpr char kNewCert[] = "/usr/vexo/etc/ssl/ssl.intercrt/server-ca.crt";

// Runs the command line; false (logged) unless it ends with exit status 0.
bool RunChecked(const char *szCmd) {
    int status = system(szCmd);  // path-ok: the fixed lines of this row
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        UPDLIB_LOG("%s failed.(errno:%d/%m)", szCmd, errno);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int UpdateServerCACert(void) {
    if (VLIBCFileExist(kOldCert) != 1) {
        return 0;
    }
    char cmd[4096];
    snprintf(cmd, sizeof(cmd), "/bin/mkdir -p %s", kCertDir);  // path-ok: root's own /usr/vexo/etc/ssl
    if (!RunChecked(cmd)) {
        return -1;
    }
    // The copy replaces the certificate whole, never writing through a link.
    if (vlibc::ReplaceWithCopy(kUnit, kOldCert, kNewCert, 0644) != 1) {
        UPDLIB_LOG("/bin/cp %s '%s' failed.(errno:%d/%m)", kOldCert, kNewCert, errno);
        return -1;
    }
    // path-ok: root's own /usr/vexo/apache/conf
    [[maybe_unused]] int ignored = system("/bin/rm /usr/vexo/apache/conf/server-ca.crt");
    return 0;
}
