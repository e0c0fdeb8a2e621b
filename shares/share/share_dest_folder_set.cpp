// Making sure a destination folder of share data exists.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "vexo/share_move.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_dest_folder_set");

extern "C" int VEXOShareDestFolderSet(const char *szFolder, int bKeepExisting, int mode) {
    if (!szFolder || !*szFolder) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    struct stat st {};
    // path-ok: lstat: the callers' folder in a volume's root (root's alone); a link is no folder
    if (lstat(szFolder, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (bKeepExisting) {
            return 0;
        }
        // path-ok: the caller's folder, a folder (lstat) and no link; rm follows no link in it
        if (VLIBCExec("/bin/rm", "-Rf", szFolder, nullptr) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to rmdir : %s", szFolder);
            VLIBC_ERR(VEXO_E_SHARE_RMDIR);
            return -1;
        }
    }
    // path-ok: the caller's folder; mkdir makes no entry through a link; its mode goes by descriptor below
    if (mkdir(szFolder, static_cast<mode_t>(mode)) != 0) {
        const int err = errno;
        VLIBC_LOG(LOG_ERR, "Failed to mkdir : %s , reason=%s", szFolder, strerror(err));
        VLIBC_ERR(err == ENOSPC ? VEXO_E_SHARE_NOSPACE : VEXO_E_SHARE_MKDIR);
        return -1;
    }
    // The mode exactly, whatever the umask, on the folder just made: never on what a link put at
    // its name since then leads to.
    vlibc::UniqueFd made(
        vlibc::OpenNoLinksBelow(szFolder, vlibc::FolderLength(szFolder), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (made) {
        fchmod(made.get(), static_cast<mode_t>(mode));
    }
    return 0;
}
