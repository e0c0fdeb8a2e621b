// The steps that file and folder copies share: the kind of a volume, the
// owner, DOS bits, times and access-control list carried over.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "copy_internal.h"
#include "ea_copy_internal.h"
#include "platform/dosattr.h"
#include "vexo/fs.h"
#include "vlibc/proc.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("copy_meta");

namespace vexocopy {

std::string HoldingFolder(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int KindGet(const char *szPath) {
    const int kind = VEXOGetFSType(szPath, 0);
    if (kind >= 0) {
        return kind;
    }
    const int err = errno;
    VLIBC_LOG(LOG_ERR, "failed to statfs %s, reason=[(%d)%m]", szPath, err);
    if (err == EIO || err == ENOENT || err == ENOTDIR) {
        VLIBC_ERR(VEXO_E_COPY_IO);
    } else if (err == EACCES) {
        VLIBC_ERR(VEXO_E_COPY_ACCESS);
    }
    return -1;
}

bool OwnerFor(const struct stat &src, const VEXO_COPY_OPTION *pOpt, uid_t *pUid, gid_t *pGid) {
    if (pOpt && pOpt->keepOwner) {
        *pUid = src.st_uid;
        *pGid = src.st_gid;
        return true;
    }
    if (geteuid() != 0) {
        return false;
    }
    *pUid = pOpt && pOpt->uid ? pOpt->uid : VEXO_COPY_DEFAULT_UID;
    *pGid = pOpt && pOpt->gid ? pOpt->gid : VEXO_COPY_DEFAULT_GID;
    return true;
}

void OwnerSet(int fd, const struct stat &src, const VEXO_COPY_OPTION *pOpt) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (OwnerFor(src, pOpt, &uid, &gid) && fchown(fd, uid, gid) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", unsigned(uid), unsigned(gid),
                  errno);
    }
}

void DosBitsSet(int fd, const char *szPath, uint32_t dosWord, int prio) {
    if ((dosWord & VEXOST_DOS_ARCHIVE) && platform::DosAttrFcntl(fd, platform::kDosArchiveSet) != 0) {
        VLIBC_LOG(prio, "F_SETSMB_ARCHIVE(%s): (errno:%d %m)", szPath, errno);
    }
    if ((dosWord & VEXOST_DOS_HIDDEN) && platform::DosAttrFcntl(fd, platform::kDosHiddenSet) != 0) {
        VLIBC_LOG(prio, "F_SETSMB_HIDDEN(%s): (errno:%d %m)", szPath, errno);
    }
    if ((dosWord & VEXOST_DOS_SYSTEM) && platform::DosAttrFcntl(fd, platform::kDosSystemSet) != 0) {
        VLIBC_LOG(prio, "F_SETSMB_SYSTEM(%s): (errno:%d %m)", szPath, errno);
    }
}

void TimesSet(int dstFd, const char *szDst, const VEXOSTAT &src) {
    const struct timespec times[3] = {src.st.st_atim, src.st.st_mtim, src.birthtime};
    const uid_t prev = geteuid();
    if (prev != 0 && seteuid(0) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to seteuid to %d(errno:%d %m)", 0, errno);
    }
    // This kernel cannot set birth times at all: the call ends in ENOSYS once
    // the access and modification times are set, which is not worth a line
    // for every file copied.
    // The share's users can swap the destination for a link meanwhile: the times are set
    // through the descriptor's own entry in /proc, which names the file that was written.
    char self[40];
    snprintf(self, sizeof self, "/proc/self/fd/%d", dstFd);
    // path-ok: /proc/self/fd/N of the destination descriptor the copy wrote
    if (VLIBCFileUTime(self, VLIBC_UTIME_ACCESS_MODIFY | VLIBC_UTIME_BIRTH, times) != 0 && errno != ENOSYS) {
        VLIBC_LOG(LOG_ERR, "VLIBCFileUTime(%s) (errno:%d %m)", szDst, errno);
    }
    if (prev != 0 && geteuid() != prev && seteuid(prev) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to seteuid %d(errno:%d %m)", int(prev), errno);
    }
}

void AclCopy(int srcFd, int dstFd, const char *szSrc, const char *szDst) {
    if (vexoea::AclToolRun("-copy", srcFd, dstFd) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to copy ACL from [%s] to [%s]", szSrc, szDst);
    }
}

int CodeOf(int err, std::initializer_list<ErrnoCode> table) {
    for (const ErrnoCode &e : table) {
        if (e.err == err) {
            return e.code;
        }
    }
    return 0;
}

}  // namespace vexocopy
