// Keeping the service links in step with a share that gets a new name or path.
#include "vexo/service_data.h"
#include "vlibc/impl/unit.h"

// Drops the link of the service that bore the old share name, then links the service that bears
// the new one, if either name belongs to a supported service.
VLIBC_UNIT("service_share_update");

extern "C" int VEXOServiceShareUpdate(const char *szOldName, const char *szNewName, const char *szNewPath) try {
    if (!szOldName || !szNewName || !szNewPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // Removal comes first: when only the path changes, both names give the same id, and the
    // reverse order would delete the new link.
    if (const int id = VEXOServiceIdGet(szOldName); id > 0 && VEXOServiceLinkRemove(id) != 0) {
        syslog(LOG_ERR, "%s:%d(%s) Failed to execute VEXOServiceLinkRemove , SERV_SHARE_ID : %d.\n", kUnit, __LINE__,
               "VEXOServiceShareUpdate", id);
    }
    if (const int id = VEXOServiceIdGet(szNewName); id > 0 && VEXOServiceLinkSet(id, szNewPath) != 0) {
        syslog(LOG_ERR,
               "%s:%d(%s) Failed to execute VEXOServiceLinkSet , SERV_SHARE_ID : %d, share name : %s, volume : %s.\n",
               kUnit, __LINE__, "VEXOServiceShareUpdate", id, szNewName, szNewPath);
    }
    // Link failures are only logged, so the caller still gets 0.
    return 0;
}
VLIBC_CATCH_ALL(-1)
