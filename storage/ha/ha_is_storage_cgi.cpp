// Whether this process is one of the storage CGIs, which wait for the HA
// library at a raised priority.
#include <string.h>
#include <unistd.h>

#include "vexo/ha.h"
#include "vlibc/proc.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ha_is_storage_cgi");

namespace {

// The kernel keeps 15 characters of a process name: a prefix of the CGI's
// name is the CGI.
constexpr const char *kStorageCgis[] = {
    "iscsi.cgi",       "iscsihandler.cgi",   "poolhandler.cgi",
    "sparehandler.cgi", "storagehandler.cgi", "volumehandler.cgi",
};

}  // namespace

extern "C" int HAIsStorageCGI(void) {
    if (!VEXOHAIsRunning()) {
        return 0;
    }
    VLIBC_PROC_INFO *pInfo = nullptr;
    if (VLIBCProcGetByPid(getpid(), &pInfo) != 0) {
        return 0;
    }
    vlibc::ScopeExit freeInfo([pInfo] { VLIBCProcInfoFree(pInfo); });
    const size_t len = strlen(pInfo->szName);
    if (len == 0) {
        return 0;
    }
    for (const char *cgi : kStorageCgis) {
        if (strncmp(cgi, pInfo->szName, len) == 0) {
            return 1;
        }
    }
    return 0;
}
