// Pointing a service's link at its data folder.
#include <errno.h>
#include <sys/stat.h>

#include "vlibc/impl/child.h"
#include "vlibc/impl/unit.h"
#include "vexo/service_data.h"

VLIBC_UNIT("service_link_set");

extern "C" int VEXOServiceLinkSet(int id, const char *szTarget) try {
    if (!szTarget || !*szTarget) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VEXO_SERVICE_SETTING setting;
    if (VEXOServiceSettingGet(id, &setting) < 0) {
        syslog(LOG_ERR, "%s(%d)[%X] Failed to get service info : id = %d", __func__, __LINE__, VLIBCErrGet(), id);
        return -1;
    }
    struct stat st {};
    if (stat(VEXO_SERVICE_LINK_DIR, &st) != 0 || !S_ISDIR(st.st_mode)) {
        vlibc::ProcRunLine(true, {"/bin/sh", "-c", "rm -rf /var/services >/dev/null 2>&1"});
        if (mkdir(VEXO_SERVICE_LINK_DIR, 0777) != 0 || chmod(VEXO_SERVICE_LINK_DIR, 0777) != 0) {
            VLIBC_ERR(errno == ENOSPC ? VEXO_E_SERVICE_DISK_FULL : VEXO_E_SERVICE_MKDIR);
            syslog(LOG_ERR, "%s(%d)Failed to mkdir : %s", __func__, __LINE__, VEXO_SERVICE_LINK_DIR);
            return -1;
        }
    }
    unlink(setting.link_path);
    if (symlink(szTarget, setting.link_path) != 0) {
        VLIBC_ERR(VLIBC_E_SYSTEM);
        syslog(LOG_ERR, "%s(%d)Failed to create link of %s for share=%s", __func__, __LINE__, setting.link_path,
               setting.name);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
