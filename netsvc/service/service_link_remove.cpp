// Removing a service's link.
#include <errno.h>
#include <sys/stat.h>

#include "vexo/service_data.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("service_link_remove");

extern "C" int VEXOServiceLinkRemove(int id) try {
    VEXO_SERVICE_SETTING setting;
    if (VEXOServiceSettingGet(id, &setting) < 0) {
        syslog(LOG_ERR, "%s(%d)[%X] Failed to get service info : id = %d", __func__, __LINE__, VLIBCErrGet(), id);
        return -1;
    }
    struct stat st {};
    if (lstat(setting.link_path, &st) != 0) {  // path-ok: lstat: the service's link in root's own /var/services
        return 0;
    }
    if (unlink(setting.link_path) != 0) {  // path-ok: a link in root's own /var/services
        VLIBC_ERR(errno == ENOENT ? VLIBC_E_MISSING : VLIBC_E_SYSTEM);
        syslog(LOG_ERR, "%s(%d)[%X] unlink : %s", __func__, __LINE__, VLIBCErrGet(), setting.link_path);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
