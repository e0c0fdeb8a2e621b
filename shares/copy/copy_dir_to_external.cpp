// Moving a share's folder to another volume: copied into that volume's "@tmp"
// first, then moved into its place.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "copy_internal.h"
#include "ea_copy_internal.h"
#include "vexo/copy.h"
#include "vexo/share_move.h"
#include "vlibc/proc.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/guard.h"

VLIBC_UNIT("copy_dir_to_external");

namespace {

bool Exists(const std::string &path) {
    struct stat st {};
    // path-ok: decides only whether a name is taken; the removal and copy go from descriptors without links
    return lstat(path.c_str(), &st) == 0;
}

std::string LastComponent(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of the working copies beside the new path, and the working copy
// itself; "" when it would not fit a path.
std::string TmpParent(const std::string &newPath) {
    char out[VEXO_COPY_PATH_MAX];
    const int n = snprintf(out, sizeof out, "%s/@tmp", vexocopy::HoldingFolder(newPath).c_str());
    return n > 0 && size_t(n) < sizeof out ? out : "";
}
std::string WorkingCopy(const std::string &newPath) {
    char out[VEXO_COPY_PATH_MAX];
    const int n = snprintf(out, sizeof out, "%s/@tmp/%s", vexocopy::HoldingFolder(newPath).c_str(),
                           LastComponent(newPath).c_str());
    return n > 0 && size_t(n) < sizeof out ? out : "";
}

// The cancel callback of the copy in progress on this thread, and whether it
// stopped the copy: a cancelled folder copy reports 0 with entries missing.
thread_local int (*t_pfnCancel)(void) = nullptr;
thread_local bool t_cancelled = false;

int CancelAsked() {
    if (t_pfnCancel && t_pfnCancel()) {
        t_cancelled = true;
        return 1;
    }
    return 0;
}

// The folder copy of a move.  When the old folder goes afterwards, the copy is
// strict and a cancel fails it, so that nothing the copy left out is lost with
// the old folder.  Files are copied, never moved: a failed copy's working copy
// is removed, and it must never hold the only copy of a file.
int CopyTree(const char *szOld, const char *szWork, const VEXO_COPY_OPTION *pOpt, bool sourceGoes) {
    VEXO_COPY_OPTION opt = pOpt ? *pOpt : VEXO_COPY_OPTION {};
    opt.move = 0;
    if (!sourceGoes) {
        return VEXOCopyDirectory(szOld, szWork, pOpt && !pOpt->move ? pOpt : &opt);
    }
    opt.strict = 1;
    const auto savedCancel = t_pfnCancel;
    const bool savedCancelled = t_cancelled;
    vlibc::ScopeExit restore([&] {
        t_pfnCancel = savedCancel;
        t_cancelled = savedCancelled;
    });
    t_pfnCancel = opt.pfnCancel;
    t_cancelled = false;
    if (opt.pfnCancel) {
        opt.pfnCancel = CancelAsked;
    }
    const int rc = VEXOCopyDirectory(szOld, szWork, &opt);
    if (rc == 0 && t_cancelled) {
        VLIBC_ERR(VEXO_E_COPY_CANCELLED);
        return -1;
    }
    return rc;
}

// Whether both paths name one folder (a move onto itself).
bool SameFolder(const char *szA, const char *szB) {
    struct stat a {};
    struct stat b {};
    // path-ok: decides only whether a move is onto itself; every step acts from descriptors without links
    return stat(szA, &a) == 0 && stat(szB, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int CopyToTmp(const char *szOld, const char *szNew, const VEXO_COPY_OPTION *pOpt, bool sourceGoes) {
    const std::string parent = TmpParent(szNew);
    const std::string work = WorkingCopy(szNew);
    if (work.empty()) {
        VLIBC_ERR(VEXO_E_COPY_TOO_LONG);
        return -1;
    }
    if (VEXOShareDestFolderSet(parent.c_str(), 1, 0777) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to mkdir = %s, vexoerr=[0x%04X]", parent.c_str(), VLIBCErrGet());
        VLIBC_ERR(VEXO_E_COPY_MKDIR);
        return -1;
    }
    if (SHAREIRemoveDir(work.c_str(), 0) != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to clean share at path : %s, vexoerr=[0x%04X]", work.c_str(), VLIBCErrGet());
        VLIBC_ERR(VEXO_E_COPY_REMOVE);
        return -1;
    }
    if (CopyTree(szOld, work.c_str(), pOpt, sourceGoes) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to copy share to other volume:%s, szDestPath:%s, vexoerr=[0x%04X]", szOld,
                  work.c_str(), VLIBCErrGet());
        VLIBC_ERR(VEXO_E_COPY_SHORT);
        SHAREIRemoveDir(work.c_str(), 0);
        return -1;
    }
    return 0;
}

int MoveIntoPlace(const char *szOld, const char *szNew, int bKeepOld) {
    const std::string work = WorkingCopy(szNew);
    // A folder left at the new path would take the working copy inside it.
    if (SHAREIRemoveDir(szNew, 0) != 1 || Exists(szNew)) {
        VLIBC_LOG(LOG_ERR, "Failed to clean share at path : %s, vexoerr=[0x%04X]", szNew, VLIBCErrGet());
        VLIBC_ERR(VEXO_E_COPY_REMOVE);
        return -1;
    }
    // The working copy is on the new path's volume: renamed into place, so that a link put at
    // the new path meanwhile is never entered as a folder (a folder is never renamed over it).
    // Only across file systems does mv copy it, told to treat the new path as the name itself,
    // and given the names in the folders root opened.
    if (vexoea::RenameNoLinks(work.c_str(), nullptr, szNew, nullptr) != 0 &&
        (errno != EXDEV || vexoea::MoveAcrossNoLinks("-fT", work.c_str(), nullptr, szNew, nullptr) != 0)) {
        VLIBC_LOG(LOG_ERR, "Failed to change share to other volume:%s, szDestPath:%s, vexoerr=[0x%04X]", work.c_str(),
                  szNew, VLIBCErrGet());
        VLIBC_ERR(VEXO_E_COPY_MOVE);
        return -1;
    }
    const int dirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (const vlibc::UniqueFd fd = vlibc::OpenNoLinksBelow(szNew, vexoea::ShareLength(szNew), dirFlags)) {
        fchmod(fd.get(), 0777);
    }
    if (!bKeepOld && !SameFolder(szOld, szNew) && SHAREIRemoveDir(szOld, 0) != 1) {
        VLIBC_LOG(LOG_ERR, "Failed to remove the dir which path =%s and type = [0]", szOld);
    }
    return 0;
}

}  // namespace

extern "C" int VEXOCopyDirToExternal(const char *szOldPath, const char *szNewPath, int bKeepOld,
                                     const VEXO_COPY_OPTION *pOpt) try {
    if (!szOldPath || !*szOldPath || !szNewPath || !*szNewPath) {
        VLIBC_LOG(LOG_ERR, "Parameters error.");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    // A move onto the old folder replaces it even when it is to be kept.
    const bool sourceGoes = !bKeepOld || SameFolder(szOldPath, szNewPath);
    if (CopyToTmp(szOldPath, szNewPath, pOpt, sourceGoes) != 0) {
        syslog(LOG_ERR, "%s:%d Failed to Copy share's data to @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", kUnit,
               __LINE__, szOldPath, szNewPath, unsigned(VLIBCErrGet()));
        return -1;
    }
    if (MoveIntoPlace(szOldPath, szNewPath, bKeepOld) != 0) {
        const std::string work = WorkingCopy(szNewPath);
        if (SHAREIRemoveDir(work.c_str(), 0) != 1) {
            VLIBC_LOG(LOG_ERR, "Failed to remove the dir which path = %s and type = [0]", work.c_str());
        }
        syslog(LOG_ERR, "%s:%d Failed to move share's data from @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", kUnit,
               __LINE__, szOldPath, szNewPath, unsigned(VLIBCErrGet()));
        return -1;
    }
    return 0;
}
VLIBC_CATCH_ALL(-1)
