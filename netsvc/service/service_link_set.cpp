// Pointing a service's link at its data folder.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "vlibc/impl/child.h"
#include "vlibc/impl/fixed_name.h"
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
    // The links tell root which folders hold the service data it removes and moves, so their
    // folder is root's alone (0755, never 0777): no other user can put a link of theirs there.
    struct stat st {};
    bool made = false;
    if (stat(VEXO_SERVICE_LINK_DIR, &st) != 0 || !S_ISDIR(st.st_mode)) {
        // path-ok: a fixed name in root's own /var
        vlibc::ProcRunLine(true, {"/bin/sh", "-c", "rm -rf /var/services >/dev/null 2>&1"});
        made = mkdir(VEXO_SERVICE_LINK_DIR, 0755) == 0;  // path-ok: a fixed name in root's own /var
        if (!made) {
            VLIBC_ERR(errno == ENOSPC ? VEXO_E_SERVICE_DISK_FULL : VEXO_E_SERVICE_MKDIR);
            syslog(LOG_ERR, "%s(%d)Failed to mkdir : %s", __func__, __LINE__, VEXO_SERVICE_LINK_DIR);
            return -1;
        }
    }
    // A folder left open to others (by an older build) is narrowed, on its own descriptor.
    vlibc::UniqueFd dir(vlibc::OpenNoLinksBelow(VEXO_SERVICE_LINK_DIR, vlibc::FolderLength(VEXO_SERVICE_LINK_DIR),
                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || fstat(dir.get(), &st) != 0 ||
        ((made || (st.st_mode & 022) != 0) && fchmod(dir.get(), made ? 0755 : st.st_mode & 07755) != 0)) {
        VLIBC_ERR(errno == ENOSPC ? VEXO_E_SERVICE_DISK_FULL : VEXO_E_SERVICE_MKDIR);
        syslog(LOG_ERR, "%s(%d)Failed to mkdir : %s", __func__, __LINE__, VEXO_SERVICE_LINK_DIR);
        return -1;
    }
    unlink(setting.link_path);  // path-ok: a link in root's own /var/services
    if (symlink(szTarget, setting.link_path) != 0) {  // path-ok: a link in root's own /var/services
        VLIBC_ERR(VLIBC_E_SYSTEM);
        syslog(LOG_ERR, "%s(%d)Failed to create link of %s for share=%s", __func__, __LINE__, setting.link_path,
               setting.name);
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
