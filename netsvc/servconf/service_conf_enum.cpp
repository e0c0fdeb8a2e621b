// The description files of both registries.
#include <dirent.h>
#include <stdlib.h>

#include <string>

#include "servconf_internal.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("service_conf_enum");

namespace {

// Reads every entry of a registry folder, sorted by name in the locale's
// collation: the number of files read.
int ReadFolder(const char *dir, VEXO_SERVICE_CONF **ppList) {
    struct dirent **entries = nullptr;
    const int n = scandir(dir, &entries, nullptr, alphasort);  // path-ok: root's own registry folders
    if (n < 0) {
        VLIBC_ERR(VLIBC_E_CHILD);
        return 0;
    }
    vlibc::ScopeExit freeEntries([&] {
        for (int i = 0; i < n; ++i) {
            free(entries[i]);
        }
        free(entries);
    });
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const char *name = entries[i]->d_name;
        if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
            VEXOServiceConfGet((std::string(dir) + "/" + name).c_str(), ppList) == 0) {
            ++count;
        }
    }
    return count;
}

}  // namespace

extern "C" int VEXOServiceConfEnum(VEXO_SERVICE_CONF **ppList, int which) try {
    if (!ppList || !(which & (VEXO_SERVICE_CONF_LOC_SYSTEM | VEXO_SERVICE_CONF_LOC_LOCAL))) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    int count = 0;
    if (which & VEXO_SERVICE_CONF_LOC_SYSTEM) {
        count += ReadFolder(VEXO_SERVICE_CONF_SYSTEM_DIR, ppList);
    }
    if (which & VEXO_SERVICE_CONF_LOC_LOCAL) {
        count += ReadFolder(VEXO_SERVICE_CONF_LOCAL_DIR, ppList);
    }
    return count;
}
VLIBC_CATCH_ALL(-1)
