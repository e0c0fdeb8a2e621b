// Making sure a destination folder of share data exists.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "vexo/share_move.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_dest_folder_set");

extern "C" int VEXOShareDestFolderSet(const char *szFolder, int bKeepExisting, int mode) {
    if (!szFolder || !*szFolder) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    struct stat st {};
    if (lstat(szFolder, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (bKeepExisting) {
            return 0;
        }
        if (VLIBCExec("/bin/rm", "-Rf", szFolder, nullptr) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to rmdir : %s", szFolder);
            VLIBC_ERR(VEXO_E_SHARE_RMDIR);
            return -1;
        }
    }
    if (mkdir(szFolder, static_cast<mode_t>(mode)) != 0) {
        const int err = errno;
        VLIBC_LOG(LOG_ERR, "Failed to mkdir : %s , reason=%s", szFolder, strerror(err));
        VLIBC_ERR(err == ENOSPC ? VEXO_E_SHARE_NOSPACE : VEXO_E_SHARE_MKDIR);
        return -1;
    }
    // The mode exactly, whatever the umask.
    chmod(szFolder, static_cast<mode_t>(mode));
    return 0;
}
