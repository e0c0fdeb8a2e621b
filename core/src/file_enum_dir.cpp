#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include "vlibc/file.h"
#include "vlibc/szlist.h"
#include "vlibc_internal.h"

VLIBC_UNIT("file_enum_dir");

extern "C" int VLIBCFileEnumDir(const char *szDir, const char *szPattern, VLIBC_SZLIST **ppList, int flags) {
    if (!szDir || !ppList || !*ppList || flags < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // path-ok: the caller's folder, its names only listed (nothing in it opened or changed; opendir never blocks)
    DIR *dir = opendir(szDir);
    if (!dir) {
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    vlibc::ScopeExit closeDir([&] { closedir(dir); });
    if (!(flags & (VLIBC_FILE_DIRS | VLIBC_FILE_FILES))) {
        flags |= VLIBC_FILE_DIRS | VLIBC_FILE_FILES;
    }
    char path[4096];
    while (struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) {
            continue;
        }
        int n = snprintf(path, sizeof path, "%s/%s", szDir, e->d_name);
        struct stat st;
        // path-ok: an entry of the caller's folder: every caller of the file calls is checked
        if (n < 0 || static_cast<size_t>(n) >= sizeof path || stat(path, &st) != 0) {
            continue;  // a cut path would name another entry
        }
        bool take = (S_ISDIR(st.st_mode) && (flags & VLIBC_FILE_DIRS)) ||
                    (S_ISREG(st.st_mode) && (flags & VLIBC_FILE_FILES));
        if (take && (!szPattern || VLIBCFileLineMatch(e->d_name, szPattern, flags))) {
            VLIBCSzListPush(ppList, e->d_name);  // a failed push leaves the name out
        }
    }
    return (*ppList)->nItem;
}
