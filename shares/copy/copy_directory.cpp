// Copying or moving a folder tree entry by entry; the folder itself gets its
// DOS bits, access-control list, Mac metadata, owner and times last.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "copy_internal.h"
#include "vexo/backup.h"
#include "vexo/copy.h"
#include "vexo/ea.h"
#include "vexo/fs.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("copy_directory");

namespace {

using vexocopy::CodeOf;

using UniqueDir = std::unique_ptr<DIR, int (*)(DIR *)>;

bool Cancelled(const VEXO_COPY_OPTION *pOpt) {
    return pOpt && pOpt->pfnCancel && pOpt->pfnCancel();
}

void ReportError(const VEXO_COPY_OPTION *pOpt, const char *szPath, int code) {
    if (pOpt && pOpt->pfnError) {
        pOpt->pfnError(szPath, code);
    }
}

// Sets the code (when there is one) and returns -1.
int Fail(int code) {
    if (code) {
        VLIBC_ERR(code);
    }
    return -1;
}

// A moved folder is over when the whole tree could be renamed: 1 renamed
// (the result in *pRc), 0 to be copied.
int MoveByRename(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt, int srcKind, int dstKind,
                 int fileIndex, int *pRc) {
    if (rename(szSrc, szDst) == 0) {
        struct stat st {};
        if (stat(szDst, &st) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to get size of [%s], reason=[(%d)%m]", szDst, errno);
            *pRc = -1;
            return 1;
        }
        if (pOpt->pfnProgress) {
            pOpt->pfnProgress(VEXOFSFullDirSizeGet(szDst), 0);
        }
        VEXOEACopy(szSrc, szDst, 1, pOpt->eaFolder, srcKind, dstKind, fileIndex, !pOpt->noMediaIndex);
        *pRc = 0;
        return 1;
    }
    const int err = errno;
    if (err == EXDEV || err == EBUSY || err == ENOTEMPTY || err == EEXIST) {
        return 0;
    }
    const int code = CodeOf(err, {{EACCES, VEXO_E_COPY_ACCESS},
                                  {EROFS, VEXO_E_COPY_ACCESS},
                                  {EPERM, VEXO_E_COPY_ACCESS},
                                  {ENOENT, VEXO_E_COPY_MISSING}});
    errno = err;
    if (code) {
        VLIBC_LOG(LOG_ERR, "rename fail from(%s) to(%s) reason[(%d)%m]", szSrc, szDst, err);
    } else {
        VLIBC_LOG(LOG_ERR, "rename [%s] to [%s] fail reason[(%d)%m]", szSrc, szDst, err);
    }
    *pRc = Fail(code ? code : VEXO_E_COPY_OTHER);
    return 1;
}

// Makes the destination folder; *pPreexisting when it was there and is kept.
int MakeDestination(const std::string &dst, mode_t mode, const VEXO_COPY_OPTION *pOpt, bool *pPreexisting) {
    *pPreexisting = false;
    if (mkdir(dst.c_str(), mode) == 0) {
        return 0;
    }
    int err = errno;
    if (err == EEXIST) {
        struct stat st {};
        if (stat(dst.c_str(), &st) != 0) {
            err = errno;
            int code = CodeOf(err, {{ENOENT, VEXO_E_COPY_IO}, {EACCES, VEXO_E_COPY_ACCESS}});
            if (!code) {
                errno = err;
                VLIBC_LOG(LOG_ERR, "failed to stat destination path = %s, reason=[(%d)%m]", dst.c_str(), err);
                code = VEXO_E_COPY_STAT;
            }
            return Fail(code);
        }
        if (!S_ISDIR(st.st_mode)) {
            return Fail(VEXO_E_COPY_NOTDIR);
        }
        *pPreexisting = !(pOpt && pOpt->overwrite == 1);
        return 0;
    }
    int code = CodeOf(err, {{EACCES, VEXO_E_COPY_ACCESS},
                            {EPERM, VEXO_E_COPY_ACCESS},
                            {ENOENT, VEXO_E_COPY_IO},
                            {ENAMETOOLONG, VEXO_E_COPY_TOO_LONG},
                            {ENOSPC, VEXO_E_COPY_NOSPACE},
                            {EDQUOT, VEXO_E_COPY_QUOTA},
                            {EROFS, VEXO_E_COPY_ROFS}});
    if (!code) {
        errno = err;
        VLIBC_LOG(LOG_ERR, "failed to mkdir path = %s, reason=[(%d)/%m]", dst.c_str(), err);
        code = VEXO_E_COPY_OTHER;
    }
    return Fail(code);
}

// Whether a folder holds anything besides its "@eaDir".
bool HoldsMoreThanMetadata(const char *szDir) {
    UniqueDir dir(opendir(szDir), closedir);
    if (!dir) {
        return true;
    }
    while (const char *szName = EADirNextName(dir.get())) {
        if (strcmp(szName, VEXO_EA_DIR) != 0) {
            return true;
        }
    }
    return false;
}

// The source of a finished move goes, with its metadata folder.  A folder
// that still holds skipped entries stays, and so does the metadata of those.
void RemoveMovedSource(const char *szSrc) {
    const std::string eaDir = std::string(szSrc) + "/" + VEXO_EA_DIR;
    if (eaDir.size() <= VEXO_COPY_PATH_MAX - 1 && !HoldsMoreThanMetadata(szSrc)) {
        vexocopy::Run({"/bin/rm", "-rf", eaDir.c_str()});
    }
    if (remove(szSrc) != 0 && errno != ENOENT && errno != EBUSY) {
        VLIBC_LOG(LOG_ERR, "failed to remove(%s), reason=[(%d)%m]", szSrc, errno);
    }
}

// One entry of the listing: 0 done or skipped, negative failed.
int CopyEntry(const std::string &src, const std::string &dst, unsigned char type, const VEXO_COPY_OPTION *pOpt,
              int srcKind, int dstKind, int fileIndex) {
    if (type == DT_UNKNOWN) {
        VEXOSTAT st {};
        if (VLIBCFileLStat(src.c_str(), VEXOST_BASIC, &st) != 0) {
            if (!(pOpt && pOpt->strict)) {
                return 0;
            }
            const int err = errno;
            int code = CodeOf(err, {{EACCES, VEXO_E_COPY_ACCESS}, {ENOENT, VEXO_E_COPY_MISSING}});
            if (!code) {
                errno = err;
                VLIBC_LOG(LOG_ERR, "failed to stat destination path = %s, reason=[(%d)%m]", src.c_str(), err);
                code = VEXO_E_COPY_OTHER;
            }
            return Fail(code);
        }
        type = S_ISREG(st.st.st_mode) ? DT_REG : S_ISDIR(st.st.st_mode) ? DT_DIR : DT_LNK;
    }
    if (type == DT_REG) {
        return FileCopy(src.c_str(), dst.c_str(), pOpt, dstKind, fileIndex);
    }
    if (type == DT_DIR) {
        return CopyDirectoryRecursive(src.c_str(), dst.c_str(), pOpt, srcKind, dstKind, fileIndex);
    }
    return 0;  // links and other kinds are not copied
}

// The folder's own DOS bits, access-control list, metadata, owner and times.
// 0, or -1 when the source's DOS word or the destination cannot be had.
int FolderMetadata(DIR *pSrcDir, const char *szSrc, const std::string &dst, const VEXOSTAT &srcSt,
                   const VEXO_COPY_OPTION *pOpt, int srcKind, int dstKind, int fileIndex) {
    VEXOSTAT dos {};
    if (VLIBCFileFStat(dirfd(pSrcDir), VEXOST_BASIC | VEXOST_EXTRA, &dos) != 0) {
        const int err = errno;
        VLIBC_LOG(LOG_ERR, "failed to stat source path = %s, reason=[(%d)%m]", szSrc, err);
        const int code = CodeOf(err, {{EACCES, VEXO_E_COPY_ACCESS}, {ENOENT, VEXO_E_COPY_MISSING}});
        return Fail(code ? code : VEXO_E_COPY_STAT);
    }
    vlibc::UniqueFd fd(open(dst.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        int code = CodeOf(err, {{EACCES, VEXO_E_COPY_ACCESS}, {ENOENT, VEXO_E_COPY_IO}});
        if (!code) {
            errno = err;
            VLIBC_LOG(LOG_ERR, "failed to open dest path = %s, reason=[(%d)%m]", dst.c_str(), err);
            code = VEXO_E_COPY_OTHER;
        }
        return Fail(code);
    }
    vexocopy::DosBitsSet(fd.get(), dst.c_str(), dos.attr[VEXOST_ATTR_DOS], LOG_ERR);
    if (pOpt && pOpt->copyAcl) {
        vexocopy::AclCopy(szSrc, dst.c_str());
    }
    VEXOEACopy(szSrc, dst.c_str(), pOpt && pOpt->move, pOpt ? pOpt->eaFolder : 0, srcKind, dstKind, fileIndex,
               !(pOpt && pOpt->noMediaIndex));
    vexocopy::OwnerSet(fd.get(), srcSt.st, pOpt);
    vexocopy::TimesSet(dst.c_str(), srcSt);
    return 0;
}

}  // namespace

extern "C" int CopyDirectoryRecursive(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt, int srcKind,
                                      int dstKind, int fileIndex) try {
    if (!szSrc || !szDst) {
        return Fail(VLIBC_E_ARG);
    }
    const bool move = pOpt && pOpt->move;
    if (move) {
        int rc = 0;
        if (MoveByRename(szSrc, szDst, pOpt, srcKind, dstKind, fileIndex, &rc)) {
            return rc;
        }
    }
    UniqueDir dir(opendir(szSrc), closedir);
    if (!dir) {
        const int err = errno;
        int code = CodeOf(err, {{EACCES, VEXO_E_COPY_ACCESS}, {ENOENT, VEXO_E_COPY_MISSING}});
        if (!code) {
            errno = err;
            VLIBC_LOG(LOG_ERR, "failed to opendir: source dir name = %s, reason=[(%d)%m]", szSrc, err);
            code = VEXO_E_COPY_OTHER;
        }
        VLIBC_ERR(code);
        ReportError(pOpt, szSrc, code);
        return -1;
    }
    std::string dst(szDst);
    if (dstKind == FS_TYPE_VFAT) {
        char safe[VEXO_COPY_PATH_MAX];
        if (CopyStrReplaceFatReservedChar(szDst, safe, sizeof safe) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to replace FAT filename=[%s], reason=[0x%04X]", szDst, VLIBCErrGet());
            return Fail(VEXO_E_COPY_OTHER);
        }
        dst = safe;
    }
    VEXOSTAT srcSt {};
    if (VLIBCFileStat(szSrc, VEXOST_BASIC | VEXOST_BIRTHTIME, &srcSt) != 0) {
        const int err = errno;
        VLIBC_LOG(LOG_ERR, "VLIBCFileStat: (%s), %s, vexoerr=%x.", szSrc, strerror(err), VLIBCErrGet());
        const int code = CodeOf(err, {{EACCES, VEXO_E_COPY_ACCESS}, {ENOENT, VEXO_E_COPY_MISSING}});
        return Fail(code ? code : VEXO_E_COPY_STAT);
    }
    bool preexisting = false;
    if (MakeDestination(dst, srcSt.st.st_mode & 07777, pOpt, &preexisting) != 0) {
        ReportError(pOpt, dst.c_str(), VLIBCErrGet());
        return -1;
    }
    int last = 0;
    while (struct dirent *pEntry = readdir(dir.get())) {
        const char *szName = pEntry->d_name;
        if (strcmp(szName, ".") == 0 || strcmp(szName, "..") == 0 || EAIsHiddenDir(szName) == 1 ||
            strncmp(szName, "._", 2) == 0) {
            continue;
        }
        if (Cancelled(pOpt)) {
            return 0;  // nothing of the source is removed, even when moving
        }
        const std::string srcEntry = std::string(szSrc) + "/" + szName;
        const std::string dstEntry = dst + "/" + szName;
        if (srcEntry.size() >= VEXO_COPY_PATH_MAX || dstEntry.size() >= VEXO_COPY_PATH_MAX) {
            last = Fail(VEXO_E_COPY_TOO_LONG);
        } else {
            last = CopyEntry(srcEntry, dstEntry, pEntry->d_type, pOpt, srcKind, dstKind, fileIndex);
        }
        if (last < 0) {
            if (pOpt && pOpt->strict) {
                return last;
            }
            continue;
        }
        if (pOpt && pOpt->cleanArchive && VEXOBackupCleanDirArchiveBit(szSrc) != 0) {
            VLIBC_LOG(LOG_ERR, "VEXOBackupCleanDirArchiveBit() failed!! szDir=[%s], vexoerr=[0x%04X]", szSrc,
                      VLIBCErrGet());
        }
    }
    int rc = FolderMetadata(dir.get(), szSrc, dst, srcSt, pOpt, srcKind, dstKind, fileIndex) == 0 ? 0 : last;
    if (move && rc == 0 && !preexisting) {
        dir.reset();
        RemoveMovedSource(szSrc);
    }
    return rc;
}
VLIBC_CATCH_ALL(-1)

extern "C" int VEXOCopyDirectory(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt) try {
    if (!szSrc || !szDst) {
        return Fail(VLIBC_E_ARG);
    }
    const int srcKind = vexocopy::KindGet(szSrc);
    if (srcKind < 0) {
        return -1;
    }
    const int dstKind = vexocopy::KindGet(vexocopy::HoldingFolder(szDst).c_str());
    if (dstKind < 0) {
        return -1;
    }
    // A folder inside a share (/volume1/share/folder) is indexed.
    const std::string src(szSrc);
    int components = 0;
    for (size_t i = 0; i < src.size(); ++i) {
        if (src[i] == '/' && i + 1 < src.size() && src[i + 1] != '/') {
            ++components;
        }
    }
    const int fileIndex = src.compare(0, 7, "/volume") == 0 && components >= 3 ? 1 : 0;
    const mode_t old = umask(0);
    const int rc = CopyDirectoryRecursive(szSrc, szDst, pOpt, srcKind, dstKind, fileIndex);
    umask(old);
    return rc;
}
VLIBC_CATCH_ALL(-1)
