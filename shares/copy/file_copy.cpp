// Copying or moving one regular file with its owner, DOS bits, times,
// access-control list and Mac metadata.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>

#include "copy_internal.h"
#include "ea_copy_internal.h"
#include "vexo/backup.h"
#include "vexo/copy.h"
#include "vexo/ea.h"
#include "vexo/fs.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("file_copy");

namespace {

using vexocopy::CodeOf;

bool PathExists(const char *szPath, struct stat *pSt = nullptr) {
    struct stat st {};
    // path-ok: lstat: whether a name is taken only; every act goes from holders reached without links
    const bool there = lstat(szPath, &st) == 0;
    if (there && pSt) {
        *pSt = st;
    }
    return there;
}

int CopyFail(int code) {
    if (code) {
        VLIBC_ERR(code);
    }
    return -1;
}

class FileCopier {
public:
    FileCopier(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt, int dstKind, int fileIndex)
        : src_(szSrc), dst_(szDst), opt_(pOpt), dstKind_(dstKind), fileIndex_(fileIndex) {}

    int Run();
    bool MovedByCopy() const { return movedByCopy_ && dataCopied_; }
    void Close() {
        srcFd_.reset();
        dstFd_.reset();
    }

private:
    int Move(bool *pDone);
    int OpenDestination(const VEXOSTAT &srcSt, bool *pDone);
    int CopyData(const VEXOSTAT &srcSt);
    void Metadata(int srcKind, int dstKind);
    bool Cancelled() const { return opt_ && opt_->pfnCancel && opt_->pfnCancel(); }

    const char *src_;
    std::string dst_;
    const VEXO_COPY_OPTION *opt_;
    int dstKind_;
    int fileIndex_;
    int srcKind_ = -1;
    bool move_ = false;
    bool movedByCopy_ = false;
    bool dataCopied_ = false;
    vlibc::UniqueFd srcFd_;
    vlibc::UniqueFd dstFd_;
};

// A rename first when moving: *pDone when the move is over (renamed or
// skipped); EXDEV leaves it to the copy.
int FileCopier::Move(bool *pDone) {
    *pDone = true;
    if (PathExists(dst_.c_str())) {
        const int overwrite = opt_->overwrite;
        if (overwrite == -1) {
            return CopyFail(VEXO_E_COPY_EXISTS);
        }
        if (overwrite == 0) {
            return 0;
        }
    }
    // Both names are reached from their folders, opened without a link below the share's: a
    // link that the share's users put on the way never moves a file of another folder.
    if (vexoea::RenameNoLinks(src_, nullptr, dst_.c_str(), nullptr) != 0) {
        const int err = errno;
        if (err == EXDEV) {
            *pDone = false;
            movedByCopy_ = true;
            return 0;
        }
        int code = CodeOf(err, {{EISDIR, VEXO_E_COPY_ISDIR},
                                {EACCES, VEXO_E_COPY_ACCESS},
                                {EROFS, VEXO_E_COPY_ACCESS},
                                {EPERM, VEXO_E_COPY_ACCESS},
                                {ENOENT, VEXO_E_COPY_MISSING},
                                {ENAMETOOLONG, VEXO_E_COPY_TOO_LONG}});
        if (!code) {
            errno = err;
            VLIBC_LOG(LOG_ERR, "rename [%s] to [%s] fail (%d)%m", src_, dst_.c_str(), err);
            code = VEXO_E_COPY_OTHER;
        }
        return CopyFail(code);
    }
    // The file just renamed, in its folder reached without a link below the share's folder:
    // its size for the progress, its owner set there.
    std::string name;
    const vlibc::UniqueFd holder = vexoea::OpenHolder(dst_.c_str(), &name);
    struct stat st {};
    if (!holder || fstatat(holder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        VLIBC_LOG(LOG_ERR, "failed to get size of [%s], reason=[(%d)%m]", dst_.c_str(), errno);
        return CopyFail(VEXO_E_COPY_STAT);
    }
    // A rename stays on one volume: the destination's kind is the source's.
    const int kind = dstKind_ >= 0 ? dstKind_ : srcKind_;
    if (kind != FS_TYPE_VFAT && !opt_->keepOwner && geteuid() == 0) {
        const uid_t uid = opt_->uid ? opt_->uid : VEXO_COPY_DEFAULT_UID;
        const gid_t gid = opt_->gid ? opt_->gid : VEXO_COPY_DEFAULT_GID;
        if (fchownat(holder.get(), name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to chown destination to uid=%u, gid=%u, errno=%d/%m", unsigned(uid),
                      unsigned(gid), errno);
        }
    }
    if (opt_->pfnProgress) {
        opt_->pfnProgress(static_cast<uint64_t>(st.st_size), 0);
    }
    VEXOEACopy(src_, dst_.c_str(), 1, opt_->eaFolder, srcKind_, kind, fileIndex_, !opt_->noMediaIndex);
    return 0;
}

// Opens (creates) the destination; *pDone when there is nothing to copy.
int FileCopier::OpenDestination(const VEXOSTAT &srcSt, bool *pDone) {
    *pDone = false;
    const int overwrite = opt_ ? opt_->overwrite : 0;
    // A link is never followed and a FIFO never waited on: the destination
    // must be a regular file of its own.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | (overwrite == 1 ? O_TRUNC : O_EXCL);
    bool renamed = false;
    for (;;) {
        struct stat st {};
        dstFd_.reset(CopyOpenAndCheckIsRegular(dst_.c_str(), flags, srcSt.st.st_mode & 07777, &st, nullptr));
        if (dstFd_) {
            return 0;
        }
        const int err = errno;
        if (err == EEXIST) {
            if (opt_ && opt_->pfnRename) {
                char other[VEXO_COPY_PATH_MAX] = {};
                if (renamed || opt_->pfnRename(dst_.c_str(), other, sizeof other) != 0) {
                    return CopyFail(VEXO_E_COPY_CONFLICT);
                }
                renamed = true;
                dst_ = other;
                continue;
            }
            if (overwrite == -1) {
                return CopyFail(VEXO_E_COPY_EXISTS);
            }
            *pDone = true;
            return 0;
        }
        int code = CodeOf(err, {{EPERM, VEXO_E_COPY_ACCESS},
                                {EACCES, VEXO_E_COPY_ACCESS},
                                {EISDIR, VEXO_E_COPY_ISDIR},
                                {EROFS, VEXO_E_COPY_ROFS},
                                {ENAMETOOLONG, VEXO_E_COPY_TOO_LONG}});
        if (!code) {
            errno = err;
            VLIBC_LOG(LOG_ERR, "open dst: [%s] is not a regular file [(%d)%m]", dst_.c_str(), err);
            code = VEXO_E_COPY_OTHER;
        }
        return CopyFail(code);
    }
}

// The size checks and the data; a failure removes the destination.
int FileCopier::CopyData(const VEXOSTAT &srcSt) {
    const uint64_t size = static_cast<uint64_t>(srcSt.st.st_size);
    int rc = 0;
    if (dstKind_ == FS_TYPE_VFAT && size > VEXO_COPY_FAT_MAX) {
        rc = CopyFail(VEXO_E_COPY_FAT_SIZE);
    } else if (size > VEXO_COPY_SPACE_CHECK) {
        struct statfs fs {};
        if (fstatfs(dstFd_.get(), &fs) != 0) {
            VLIBC_LOG(LOG_ERR, "fstatfs failed. errno=%d/%m", errno);
            rc = CopyFail(VEXO_E_COPY_STAT);
        } else if (static_cast<uint64_t>(fs.f_bsize) * static_cast<uint64_t>(fs.f_bavail) < size) {
            rc = CopyFail(VEXO_E_COPY_NOSPACE);
        }
    }
    if (rc == 0) {
        rc = CopyFileFd(srcFd_.get(), dstFd_.get(), size, opt_ ? opt_->pfnProgress : nullptr,
                        opt_ ? opt_->pfnCancel : nullptr);
    }
    if (rc == 0) {
        dataCopied_ = true;
        return 0;
    }
    dstFd_.reset();
    if (vexoea::UnlinkNoLinks(dst_.c_str()) != 0) {
        VLIBC_LOG(LOG_ERR, "remove dst: [%s] error(%d)%m", dst_.c_str(), errno);
    }
    return Cancelled() ? 1 : -1;
}

void FileCopier::Metadata(int srcKind, int dstKind) {
    if (opt_ && opt_->copyAcl) {
        vexocopy::AclCopy(srcFd_.get(), dstFd_.get(), src_, dst_.c_str());
    }
    VEXOEACopy(src_, dst_.c_str(), move_ ? 1 : 0, opt_ ? opt_->eaFolder : 0, srcKind, dstKind, fileIndex_,
               !(opt_ && opt_->noMediaIndex));
}

int FileCopier::Run() {
    move_ = opt_ && opt_->move;
    srcKind_ = vexocopy::KindGet(src_);
    if (srcKind_ < 0) {
        return -1;
    }
    if (move_) {
        bool done = false;
        const int rc = Move(&done);
        if (done || rc != 0) {
            return rc;
        }
    }
    if (dstKind_ == -1) {
        dstKind_ = vexocopy::KindGet(vexocopy::HoldingFolder(dst_).c_str());
        if (dstKind_ < 0) {
            return -1;
        }
    }
    if (dstKind_ == FS_TYPE_VFAT) {
        char safe[VEXO_COPY_PATH_MAX];
        if (CopyStrReplaceFatReservedChar(dst_.c_str(), safe, sizeof safe) != 0) {
            VLIBC_LOG(LOG_ERR, "failed to replace FAT filename = %s, reason=[0x%04X]", dst_.c_str(), VLIBCErrGet());
            return CopyFail(VEXO_E_COPY_OTHER);
        }
        dst_ = safe;
    }
    VEXOSTAT srcSt {};
    srcFd_.reset(CopyOpenAndCheckIsRegular(src_, O_RDONLY | O_NONBLOCK, 0, nullptr, &srcSt));
    if (!srcFd_) {
        const int err = errno;
        if (err == EACCES) {
            return CopyFail(VEXO_E_COPY_ACCESS);
        }
        errno = err;
        VLIBC_LOG(LOG_ERR, "failed to check [%s] [(%d)%m]", src_, err);
        return CopyFail(VEXO_E_COPY_OTHER);
    }
    struct stat dstSt {};
    // path-ok: only skips a copy onto the source itself; the destination is opened without links
    if (stat(dst_.c_str(), &dstSt) == 0 && dstSt.st_dev == srcSt.st.st_dev && dstSt.st_ino == srcSt.st.st_ino) {
        return 0;
    }
    bool nothingToDo = false;
    if (OpenDestination(srcSt, &nothingToDo) != 0) {
        return -1;
    }
    if (nothingToDo) {
        return 0;
    }
    const int rc = CopyData(srcSt);
    if (rc != 0) {
        return rc > 0 ? 0 : -1;  // a cancelled copy reports 0
    }
    if (dstKind_ != FS_TYPE_VFAT) {
        vexocopy::OwnerSet(dstFd_.get(), srcSt.st, opt_);
    }
    vexocopy::DosBitsSet(dstFd_.get(), dst_.c_str(), srcSt.attr[VEXOST_ATTR_DOS], LOG_DEBUG);
    vexocopy::TimesSet(dstFd_.get(), dst_.c_str(), srcSt);
    Metadata(srcKind_, dstKind_);
    return 0;
}

// The ACL tool's "-enforce-inherit" for the copy at szDst: the tool reads the inheritance of
// the folder around the file, so it gets the file's name in the folder root opened without a
// link below the share's, and runs as the file's owner (the copy's, as root made it), never as
// root: a link that the share's users put at the name meanwhile leads it to nothing that owner
// could not change.  The tool's exit status, or -1 when the file or the tool cannot be had.
int EnforceInherit(const char *szDst) {
    std::string name;
    const vlibc::UniqueFd holder = vexoea::OpenHolder(szDst, &name);
    struct stat st {};
    if (!holder || fstatat(holder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    const bool drop = geteuid() == 0 && st.st_uid != 0;
    return vexoea::AclToolRunInFolder("-enforce-inherit", holder.get(), name.c_str(),
                                      drop ? st.st_uid : static_cast<uid_t>(-1), st.st_gid);
}

}  // namespace

extern "C" int FileCopy(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt, int dstKind,
                        int fileIndex) try {
    VLIBC_CHECK_ARG(((void *)0) != szSrc, -1);
    VLIBC_CHECK_ARG(((void *)0) != szDst, -1);
    FileCopier copier(szSrc, szDst, pOpt, dstKind, fileIndex);
    const int rc = copier.Run();
    copier.Close();
    if (rc == 0 && copier.MovedByCopy() && !(pOpt->pfnCancel && pOpt->pfnCancel())) {
        vexoea::UnlinkNoLinks(szSrc);
    }
    if (rc < 0 && pOpt && pOpt->pfnError) {
        pOpt->pfnError(szSrc, VLIBCErrGet());
    }
    return rc;
}
VLIBC_CATCH_ALL(-1)

extern "C" int VEXOFileCopy(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt) {
    const mode_t old = umask(0);
    const int rc = FileCopy(szSrc, szDst, pOpt, -1, 1);
    umask(old);
    if (rc == 0 && pOpt) {
        if (pOpt->cleanArchive) {
            VEXOBackupCleanFileArchiveBit(szSrc);
        }
        if (pOpt->enforceInherit && EnforceInherit(szDst) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to enforce ACL inheritance into [%s]", szDst);
        }
    }
    return rc;
}
