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
#include "ea_copy_internal.h"
#include "vexo/backup.h"
#include "vexo/copy.h"
#include "vexo/ea.h"
#include "vexo/fs.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/fixed_name.h"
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
    // Both names are reached from their folders, opened without a link below the share's.
    if (vexoea::RenameNoLinks(szSrc, nullptr, szDst, nullptr) == 0) {
        // The moved tree is measured from its folder, reached without a link below the share's,
        // and walked without one.
        const vlibc::UniqueFd moved(
            vlibc::OpenNoLinksBelow(szDst, vexoea::ShareLength(szDst), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!moved) {
            VLIBC_LOG(LOG_ERR, "failed to get size of [%s], reason=[(%d)%m]", szDst, errno);
            *pRc = -1;
            return 1;
        }
        if (pOpt->pfnProgress) {
            pOpt->pfnProgress(vexofs::FullDirSizeAt(moved.get(), szDst), 0);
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
    // Made in its folder, reached without a link below the share's folder.
    std::string name;
    const vlibc::UniqueFd holder = vexoea::OpenHolder(dst.c_str(), &name);
    if (holder && mkdirat(holder.get(), name.c_str(), mode) == 0) {
        return 0;
    }
    int err = errno;
    // EEXIST comes from mkdirat alone, so the folder is in hand.
    if (holder && err == EEXIST) {
        struct stat st {};
        // What stands at the name in the folder reached without links; a link there is no folder.
        if (fstatat(holder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
    // A link at the folder's name is not followed (then it holds more: nothing is removed).
    UniqueDir dir(vlibc::OpenDirNoLinksBelow(szDir, vexoea::ShareLength(szDir)), closedir);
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
// Every step goes from a descriptor of the folder it works in, reached without a link below the
// share's folder: nothing that the share's users put in the tree leads the removal elsewhere.
void RemoveMovedSource(const char *szSrc) {
    const std::string eaDir = std::string(szSrc) + "/" + VEXO_EA_DIR;
    if (eaDir.size() <= VEXO_COPY_PATH_MAX - 1 && !HoldsMoreThanMetadata(szSrc)) {
        const vlibc::UniqueFd src(
            vlibc::OpenNoLinksBelow(szSrc, vexoea::ShareLength(szSrc), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (src) {
            vexoea::RemoveAt(src.get(), VEXO_EA_DIR);
        }
    }
    if (vexoea::RmdirNoLinks(szSrc) != 0 && errno != ENOENT && errno != EBUSY) {
        VLIBC_LOG(LOG_ERR, "failed to remove(%s), reason=[(%d)%m]", szSrc, errno);
    }
}

// A symbolic link made again at the destination with the same target (never
// followed), with the owner and times of the source link; a moved link goes
// from the source.  0 done or left alone, -1 failed.
int CopyLink(const std::string &src, const std::string &dst, const VEXO_COPY_OPTION *pOpt) {
    auto failed = [&](int code) {
        VLIBC_ERR(code);
        ReportError(pOpt, src.c_str(), code);
        return -1;
    };
    struct stat st {};
    std::string target(VEXO_COPY_PATH_MAX, '\0');
    // The link in its folder, reached without a link below the share's folder: a folder on
    // the way swapped for a link never hands over another link's text.
    std::string srcName;
    const vlibc::UniqueFd srcHolder = vexoea::OpenHolder(src.c_str(), &srcName);
    const ssize_t n = srcHolder && fstatat(srcHolder.get(), srcName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                          ? readlinkat(srcHolder.get(), srcName.c_str(), target.data(), target.size())
                          : -1;
    if (n < 0 || static_cast<size_t>(n) >= target.size()) {
        const int err = n < 0 ? errno : ENAMETOOLONG;
        int code = CodeOf(err, {{EACCES, VEXO_E_COPY_ACCESS}, {ENOENT, VEXO_E_COPY_MISSING}, {ENAMETOOLONG, VEXO_E_COPY_TOO_LONG}});
        if (!code) {
            errno = err;
            VLIBC_LOG(LOG_ERR, "failed to read link %s, reason=[(%d)%m]", src.c_str(), err);
            code = VEXO_E_COPY_OTHER;
        }
        return failed(code);
    }
    target.resize(static_cast<size_t>(n));
    // The link is made, replaced, owned and timed from the descriptor of its folder, reached
    // without a link below the share's folder.
    std::string name;
    const vlibc::UniqueFd holder = vexoea::OpenHolder(dst.c_str(), &name);
    if (!holder) {
        const int err = errno;
        int code = CodeOf(err, {{EACCES, VEXO_E_COPY_ACCESS}, {ENOENT, VEXO_E_COPY_IO}});
        if (!code) {
            errno = err;
            VLIBC_LOG(LOG_ERR, "failed to make link %s, reason=[(%d)%m]", dst.c_str(), err);
            code = VEXO_E_COPY_OTHER;
        }
        return failed(code);
    }
    const int at = holder.get();
    int made = symlinkat(target.c_str(), at, name.c_str());
    if (made != 0 && errno == EEXIST) {
        const int overwrite = pOpt ? pOpt->overwrite : 0;
        if (overwrite == -1) {
            return failed(VEXO_E_COPY_EXISTS);
        }
        if (overwrite != 1) {
            return 0;  // left alone: it counts as done
        }
        struct stat old {};
        if (fstatat(at, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode)) {
            return failed(VEXO_E_COPY_ISDIR);
        }
        made = unlinkat(at, name.c_str(), 0) == 0 ? symlinkat(target.c_str(), at, name.c_str()) : -1;
    }
    if (made != 0) {
        const int err = errno;
        int code = CodeOf(err, {{EACCES, VEXO_E_COPY_ACCESS},
                                {EPERM, VEXO_E_COPY_ACCESS},
                                {ENOSPC, VEXO_E_COPY_NOSPACE},
                                {EDQUOT, VEXO_E_COPY_QUOTA},
                                {EROFS, VEXO_E_COPY_ROFS},
                                {ENAMETOOLONG, VEXO_E_COPY_TOO_LONG}});
        if (!code) {
            errno = err;
            VLIBC_LOG(LOG_ERR, "failed to make link %s, reason=[(%d)%m]", dst.c_str(), err);
            code = VEXO_E_COPY_OTHER;
        }
        return failed(code);
    }
    uid_t uid = 0;
    gid_t gid = 0;
    if (vexocopy::OwnerFor(st, pOpt, &uid, &gid) && fchownat(at, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to fchown destination to uid=%u, gid=%u, errno=%d/%m", unsigned(uid), unsigned(gid),
                  errno);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(at, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (pOpt && pOpt->move && vexoea::UnlinkNoLinks(src.c_str()) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to remove(%s), reason=[(%d)%m]", src.c_str(), errno);
    }
    return 0;
}

int Recursive(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt, int srcKind, int dstKind,
              int fileIndex, bool keepLinks);

// One entry of the listing: 0 done or skipped, negative failed.  Links are
// made again with keepLinks and skipped otherwise, like every other kind.
int CopyEntry(const std::string &src, const std::string &dst, unsigned char type, const VEXO_COPY_OPTION *pOpt,
              int srcKind, int dstKind, int fileIndex, bool keepLinks) {
    if (type == DT_UNKNOWN) {
        VEXOSTAT st {};
        // path-ok: lstat: the entry's kind only; each kind is opened again without links (files, folders)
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
        const mode_t m = st.st.st_mode;
        type = S_ISREG(m) ? DT_REG : S_ISDIR(m) ? DT_DIR : S_ISLNK(m) ? DT_LNK : DT_FIFO;
    }
    if (type == DT_REG) {
        return FileCopy(src.c_str(), dst.c_str(), pOpt, dstKind, fileIndex);
    }
    if (type == DT_DIR) {
        return Recursive(src.c_str(), dst.c_str(), pOpt, srcKind, dstKind, fileIndex, keepLinks);
    }
    if (type == DT_LNK && keepLinks) {
        return CopyLink(src, dst, pOpt);
    }
    return 0;  // other kinds are not copied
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
    // The destination folder itself gets the owner and DOS bits: a link that the share's users
    // put in its place meanwhile is not followed.
    vlibc::UniqueFd fd(
        vlibc::OpenNoLinksBelow(dst.c_str(), vexoea::ShareLength(dst.c_str()), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
        vexocopy::AclCopy(dirfd(pSrcDir), fd.get(), szSrc, dst.c_str());
    }
    VEXOEACopy(szSrc, dst.c_str(), pOpt && pOpt->move, pOpt ? pOpt->eaFolder : 0, srcKind, dstKind, fileIndex,
               !(pOpt && pOpt->noMediaIndex));
    vexocopy::OwnerSet(fd.get(), srcSt.st, pOpt);
    vexocopy::TimesSet(fd.get(), dst.c_str(), srcSt);
    return 0;
}

int Recursive(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt, int srcKind, int dstKind,
              int fileIndex, bool keepLinks) {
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
    // The share's users can swap a folder for a link between the listing that found it and
    // this open: a link at the folder's name is never followed (ELOOP).
    // The share's users can also put a link in place of a folder on the way: none below the
    // share's folder is followed.
    UniqueDir dir(vlibc::OpenDirNoLinksBelow(szSrc, vexoea::ShareLength(szSrc)), closedir);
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
    // The mode and times of the folder the listing reads.
    if (VLIBCFileFStat(dirfd(dir.get()), VEXOST_BASIC | VEXOST_BIRTHTIME, &srcSt) != 0) {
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
            last = CopyEntry(srcEntry, dstEntry, pEntry->d_type, pOpt, srcKind, dstKind, fileIndex, keepLinks);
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

}  // namespace

extern "C" int CopyDirectoryRecursive(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt, int srcKind,
                                      int dstKind, int fileIndex) try {
    return Recursive(szSrc, szDst, pOpt, srcKind, dstKind, fileIndex, false);
}
VLIBC_CATCH_ALL(-1)

namespace vexocopy {

int CopyDirectory(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt, bool keepLinks) {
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
    vlibc::ScopeExit restore([old] { umask(old); });
    return Recursive(szSrc, szDst, pOpt, srcKind, dstKind, fileIndex, keepLinks);
}

}  // namespace vexocopy

extern "C" int VEXOCopyDirectory(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt) try {
    return vexocopy::CopyDirectory(szSrc, szDst, pOpt, false);
}
VLIBC_CATCH_ALL(-1)
