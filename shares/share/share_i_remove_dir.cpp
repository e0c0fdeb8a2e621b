// The guarded removal of a share's folder tree.
#include <sys/stat.h>

#include <string.h>

#include "vexo/ea.h"
#include "vexo/share_move.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_i_remove_dir");

extern "C" int SHAREIRemoveDir(const char *szPath, int type) {
    if (!szPath || type < 0) {
        syslog(LOG_ERR, "%s:%d Bad arguments; type = [%d], szPath = [%s]\n", kUnit, __LINE__, type,
               szPath ? szPath : "(null)");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    struct stat st {};
    // path-ok: lstat: a share's folder below /volume (a volume's root, root's alone); a link is no folder
    if ((type & VEXO_SHARE_RMDIR_KEEP) || strncmp(szPath, "/volume", 7) != 0 || lstat(szPath, &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return 1;
    }
    // path-ok: a share's folder below /volume, a folder (lstat) and no link; rm follows no link in it
    if (VLIBCExec("/bin/rm", "-Rf", szPath, nullptr) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to remove %s", szPath);
        VLIBC_ERR(VLIBC_E_WRITE);
        return 1;
    }
    VEXOEARemove(szPath, -1, nullptr);
    return 1;
}
