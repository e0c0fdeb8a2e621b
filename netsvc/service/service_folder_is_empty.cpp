// Whether a folder exists and holds nothing.
#include <dirent.h>
#include <errno.h>
#include <string.h>

#include "vexo/service_data.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("service_folder_is_empty");

extern "C" int VEXOServiceFolderIsEmpty(const char *szPath) try {
    if (!szPath || !*szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return 0;
    }
    // path-ok: the caller's folder, its names only listed (nothing in it opened or changed; opendir never blocks)
    DIR *dir = opendir(szPath);
    if (!dir) {
        VLIBC_ERR(errno == ENOENT || errno == ENOTDIR ? int{VEXO_E_SERVICE_NOT_DIR} : int{VLIBC_E_SYSTEM});
        return 0;
    }
    vlibc::ScopeExit close([&] { closedir(dir); });
    while (const struct dirent *ent = readdir(dir)) {
        if (strcmp(ent->d_name, ".") != 0 && strcmp(ent->d_name, "..") != 0) {
            return 0;
        }
    }
    return 1;
}
VLIBC_CATCH_ALL(0)
