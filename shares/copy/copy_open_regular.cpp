// Opening a file that must be a regular file, with its status.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "ea_copy_internal.h"
#include "vexo/copy.h"
#include "vlibc/xstat.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("copy_open_regular");

extern "C" int CopyOpenAndCheckIsRegular(const char *szPath, int openFlags, int mode, struct stat *pSt,
                                         VEXOSTAT *pVst) {
    if (!szPath || (!pSt && !pVst)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // The path is a share's file, where its users can put a link or a FIFO (or swap one in after
    // a listing found a file): no link at the name or on the way to it below the share's folder
    // is followed (ELOOP) and a FIFO never blocks the open, whatever flags the caller gives;
    // O_NONBLOCK stays only when asked for.
    const int flags = openFlags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    std::string name;
    const vlibc::UniqueFd holder = vexoea::OpenHolder(szPath, &name);
    // path-ok: a name in the folder opened without links, no link, no FIFO, a regular file checked below
    vlibc::UniqueFd fd(holder ? openat(holder.get(), name.c_str(), flags, static_cast<mode_t>(mode)) : -1);
    if (!fd) {
        const int err = errno;
        VLIBC_ERR(VLIBC_E_OPEN);
        errno = err;
        return -1;
    }
    mode_t fileMode = 0;
    int rc;
    if (pSt) {
        rc = fstat(fd.get(), pSt);
        fileMode = pSt->st_mode;
    } else {
        memset(&pVst->st, 0, sizeof pVst->st);
        rc = VLIBCFileFStat(fd.get(), VEXOST_BASIC | VEXOST_EXTRA | VEXOST_BIRTHTIME, pVst);
        fileMode = pVst->st.st_mode;
    }
    if (rc != 0) {
        const int err = errno;
        VLIBC_LOG(LOG_ERR, "stat src: [%s] [(%d)%m]", szPath, err);
        errno = err;
        return -1;
    }
    if (!S_ISREG(fileMode)) {
        errno = S_ISDIR(fileMode) ? EISDIR : EINVAL;
        return -1;
    }
    if (!(openFlags & O_NONBLOCK)) {
        fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    }
    return fd.release();
}
