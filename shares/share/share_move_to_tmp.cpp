// Moving a folder into its volume's @tmp under a unique name, before it is removed.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "vexo/ea.h"
#include "vexo/share.h"
#include "vexo/share_move.h"
#include "vexo/volume.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"
#include "share_internal.h"

VLIBC_UNIT("share_move_to_tmp");

bool vexoshare::TmpFolderSticky(const char *szTmp) {
    vlibc::UniqueFd dir(vlibc::OpenNoLinksBelow(szTmp, vlibc::FolderLength(szTmp), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!dir || fstat(dir.get(), &st) != 0) {
        return false;
    }
    if (st.st_uid != geteuid()) {
        errno = EPERM;
        return false;
    }
    return (st.st_mode & S_ISVTX) != 0 || fchmod(dir.get(), (st.st_mode & 07777) | S_ISVTX) == 0;
}

extern "C" int VEXOShareMove2Tmp(const char *szPath, char *szBuf, int cbBuf) try {
    if (!szPath || !szBuf || cbBuf < 0) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VOLUME_PATH_INFO vol;
    if (VEXOVolumePathParse(szPath, &vol) != 0) {
        VLIBC_ERR(VEXO_E_SHARE_PATH);
        return -1;
    }
    const std::string tmpDir = std::string(vol.root) + "/@tmp";
    struct stat st;
    // path-ok: the volume's @tmp in its root folder, which only root writes
    if (stat(tmpDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const mode_t old = umask(0);
        // path-ok: the volume's @tmp in its root folder, which only root writes
        const int rc = mkdir(tmpDir.c_str(), 0777);
        const int err = errno;
        umask(old);
        if (rc != 0) {
            errno = err;
            VLIBC_LOG(LOG_ERR, "Failed to mkdir [%s], errno=%d/%m", tmpDir.c_str(), err);
            VLIBC_ERR(err == ENOSPC ? VEXO_E_SHARE_NOSPACE : err == EROFS ? VEXO_E_SHARE_ROFS : VEXO_E_SHARE_MKDIR);
            return -1;
        }
    }
    if (!vexoshare::TmpFolderSticky(tmpDir.c_str())) {
        const int err = errno;
        VLIBC_LOG(LOG_ERR, "Failed to mkdir [%s], errno=%d/%m", tmpDir.c_str(), err);
        VLIBC_ERR(err == EROFS ? VEXO_E_SHARE_ROFS : VEXO_E_SHARE_MKDIR);
        return -1;
    }
    char stamp[32];
    snprintf(stamp, sizeof stamp, ".%ld", static_cast<long>(time(nullptr)));
    const std::string target = tmpDir + (szPath + strlen(vol.root)) + stamp;
    if (target.size() >= static_cast<size_t>(cbBuf)) {
        VLIBC_ERR(VLIBC_E_BUFFER);
        return -1;
    }
    // path-ok: the share's folder in its volume's root (root's alone) into the sticky @tmp; no link followed
    if (rename(szPath, target.c_str()) != 0) {
        VLIBC_ERR(errno == EROFS ? VEXO_E_SHARE_ROFS : VEXO_E_SHARE_MOVE);
        return -1;
    }
    if (VEXOEACopy(szPath, target.c_str(), 1, 0, -1, -1, 0, 1) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to move the EA of %s to %s.[0x%04X %s:%d]", szPath, target.c_str(), VLIBC_ERR_ARGS);
    }
    memcpy(szBuf, target.c_str(), target.size() + 1);
    return 0;
}
VLIBC_CATCH_ALL(-1)
