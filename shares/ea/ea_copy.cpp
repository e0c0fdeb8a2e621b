// The Mac metadata of a copied or moved file or folder, converted to the form
// the destination volume keeps, and the index queues told.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "copy_internal.h"
#include "ea_copy_internal.h"
#include "vexo/copy.h"
#include "vexo/ea.h"
#include "vexo/fs.h"
#include "vexo/index.h"
#include "vlibc/proc.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_copy");

namespace {

using vexocopy::IsExt;
using vexocopy::IsFatOrNtfs;

enum class Pair { kFatToFat, kFatToExt, kExtToFat, kNeitherFat, kOther };

Pair PairOf(int srcKind, int dstKind) {
    if (IsFatOrNtfs(srcKind) && IsFatOrNtfs(dstKind)) {
        return Pair::kFatToFat;
    }
    if (IsFatOrNtfs(srcKind) && IsExt(dstKind)) {
        return Pair::kFatToExt;
    }
    if (IsExt(srcKind) && IsFatOrNtfs(dstKind)) {
        return Pair::kExtToFat;
    }
    if (!IsFatOrNtfs(srcKind) && !IsFatOrNtfs(dstKind)) {
        return Pair::kNeitherFat;
    }
    return Pair::kOther;
}

bool Exists(const char *szPath) {
    struct stat st {};
    // path-ok: lstat: decides only whether there is metadata to copy; the copy opens it without links
    return lstat(szPath, &st) == 0;
}

// Removes a metadata folder of szOwner with all it holds, from the descriptor of the folder
// that holds it: a link that the share's users put at its name or above it is never followed.
void RemoveTree(const char *szPath, const char *szOwner) {
    if (vexoea::RemoveTreeNoLinks(szPath, szOwner) != 0 && errno != ENOENT) {
        VLIBC_LOG(LOG_ERR, "Failed to rm -rf %s. %m", szPath);
    }
}

// How the companion step ended.
enum class Step { kGoOn, kDone, kFailed };

class EaCopier {
public:
    EaCopier(const char *szSrc, const char *szDst, int bMove, int bCopyFolder, int bFileIndex, int bMediaIndex)
        : src_(szSrc),
          dst_(szDst),
          move_(bMove),
          copyFolder_(bCopyFolder),
          fileIndex_(bFileIndex),
          mediaIndex_(bMediaIndex) {}

    int Run(int srcKind, int dstKind);

private:
    int Kinds(int *pSrcKind, int *pDstKind);
    Step Companion(Pair pair);
    Step CompanionFatToFat();
    Step CompanionFatToExt();
    Step CompanionExtToFat();
    void MoveCleanUp(Pair pair, int srcKind, int dstKind);
    int CopyFolder();
    void TellIndexes();

    const char *src_;
    const char *dst_;
    int move_;
    int copyFolder_;
    int fileIndex_;
    int mediaIndex_;
    std::string srcSide_;     // the source's companion or resource stream of the companion step
    std::string srcInEaDir_;  // a source per-file folder or resource stream that was met
};

int EaCopier::Kinds(int *pSrcKind, int *pDstKind) {
    if (*pSrcKind == -1) {
        *pSrcKind = VEXOGetFSType(src_, 1);
        if (*pSrcKind < 0) {
            syslog(LOG_ERR, "%s:%d(%s) Failed to get fs type of %s.\n", kUnit, __LINE__, "VEXOEACopy", src_);
            return -1;
        }
    }
    if (*pDstKind == -1) {
        const char *slash = strrchr(dst_, '/');
        if (!slash) {
            syslog(LOG_ERR, "%s:%d(%s) Failed to strrchr '/' of %s, reason=%s.\n", kUnit, __LINE__, "VEXOEACopy", dst_,
                   strerror(errno));
            return -1;
        }
        const std::string holder = slash == dst_ ? std::string("/") : std::string(dst_, slash);
        *pDstKind = VEXOGetFSType(holder.c_str(), 0);
        if (*pDstKind < 0) {
            syslog(LOG_ERR, "%s:%d(%s) Failed to get fs type of %s.\n", kUnit, __LINE__, "VEXOEACopy", holder.c_str());
            return -1;
        }
    }
    return 0;
}

Step EaCopier::CompanionFatToFat() {
    char srcAd[VEXO_EA_PATH_MAX];
    char dstAd[VEXO_EA_PATH_MAX];
    for (auto [szPath, szOut] : {std::pair {src_, srcAd}, std::pair {dst_, dstAd}}) {
        if (EAAdPath(szPath, szOut, VEXO_EA_PATH_MAX) != 0) {
            if (VLIBCErrGet() == VEXO_E_EA_TOO_LONG) {
                VLIBC_LOG(LOG_ERR, "filename too long: [%s].", szPath);
                return Step::kDone;
            }
            return Step::kFailed;
        }
    }
    // A missing companion is nothing to copy.  One that could not be copied
    // is logged and not removed by a move; the copy goes on without it.
    if (Exists(srcAd) && vexoea::CopyFileIntoPlace(srcAd, dstAd, src_, dst_) != 0) {
        syslog(LOG_ERR, "%s:%d(%s) Failed to cp -f %s.\n", kUnit, __LINE__, "VEXOEACopy", srcAd);
        return Step::kGoOn;
    }
    srcSide_ = srcAd;
    return Step::kGoOn;
}

Step EaCopier::CompanionFatToExt() {
    char srcAd[VEXO_EA_PATH_MAX];
    if (EAAdPath(src_, srcAd, sizeof srcAd) != 0) {
        if (VLIBCErrGet() == VEXO_E_EA_TOO_LONG) {
            VLIBC_LOG(LOG_ERR, "filename too long: [%s].", src_);
            return Step::kDone;
        }
        VLIBC_LOG(LOG_ERR, "Fail to generate path.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return Step::kFailed;
    }
    srcSide_ = srcAd;
    char eaDir[VEXO_EA_PATH_MAX];
    char dstResource[VEXO_EA_PATH_MAX];
    if (EAPrepareDir(VEXO_EA_LAYOUT_FLAT, dst_, eaDir, sizeof eaDir) != 0) {
        return Step::kFailed;
    }
    if (EAPath(VEXO_EA_LAYOUT_FLAT, dst_, VEXO_EA_STREAM_RESOURCE, dstResource, sizeof dstResource) != 0) {
        if (VLIBCErrGet() == VEXO_E_EA_TOO_LONG) {
            VLIBC_LOG(LOG_ERR, "filename too long: [%s].", src_);
            return Step::kDone;
        }
        VLIBC_LOG(LOG_ERR, "Fail to generate path.[0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return Step::kFailed;
    }
    const int rc = EACopyAdoubleV2(srcAd, dstResource, VEXO_EA_AD_TO_STREAM);
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to copy %s to %s, reason = %d.\n", srcAd, dstResource, rc);
        return Step::kFailed;
    }
    return Step::kGoOn;
}

Step EaCopier::CompanionExtToFat() {
    const int up = EAUpgrade(src_, VEXO_EA_STREAM_RESOURCE);
    if (up == 2) {
        return Step::kDone;  // no resource stream: neither attributes nor queues are handled
    }
    if (up == -1) {
        VLIBC_LOG(LOG_ERR, "Fail to upgrade %s. VexoErr=[0x%04X %s:%d]", src_, VLIBC_ERR_ARGS);
        return Step::kFailed;
    }
    char srcResource[VEXO_EA_PATH_MAX];
    if (EAPath(VEXO_EA_LAYOUT_FLAT, src_, VEXO_EA_STREAM_RESOURCE, srcResource, sizeof srcResource) != 0) {
        VLIBC_LOG(LOG_ERR, "Fail to generate path of %s.", src_);
        return Step::kFailed;
    }
    srcSide_ = srcResource;
    srcInEaDir_ = srcResource;
    char dstAd[VEXO_EA_PATH_MAX];
    if (EAAdPath(dst_, dstAd, sizeof dstAd) != 0) {
        if (VLIBCErrGet() == VEXO_E_EA_TOO_LONG) {
            VLIBC_LOG(LOG_ERR, "filename too long: [%s].", dst_);
            return Step::kDone;
        }
        VLIBC_LOG(LOG_ERR, "Fail to generate path of %s.", dst_);
        return Step::kFailed;
    }
    // "Icon\r" gets no companion: asked before its carriage return becomes "-".
    const char *szAdName = strrchr(dstAd, '/') ? strrchr(dstAd, '/') + 1 : dstAd;
    char safeAd[VEXO_EA_PATH_MAX];
    int rc = -32;
    if (strcasecmp(szAdName + 2, "Icon\r") != 0) {
        const int which = vexoea::CopyCompanionPath(dst_, dstAd, safeAd, sizeof safeAd);
        if (which < 0) {
            return Step::kFailed;
        }
        if (which > 0) {
            return Step::kDone;  // another file's companion: no metadata for this name
        }
        rc = EACopyAdoubleV2(srcResource, safeAd, VEXO_EA_AD_TO_COMPANION);
    }
    if (rc < 0) {
        VLIBC_LOG(LOG_ERR, "Failed to copy %s to %s, reason = %d.", srcResource, dstAd, rc);
        return Step::kFailed;
    }
    return Step::kGoOn;
}

Step EaCopier::Companion(Pair pair) {
    switch (pair) {
        case Pair::kFatToFat:
            return CompanionFatToFat();
        case Pair::kFatToExt:
            return CompanionFatToExt();
        case Pair::kExtToFat:
            return CompanionExtToFat();
        case Pair::kNeitherFat:
            copyFolder_ = 1;
            return Step::kGoOn;
        case Pair::kOther:
            return Step::kGoOn;
    }
    return Step::kGoOn;
}

void EaCopier::MoveCleanUp(Pair pair, int srcKind, int dstKind) {
    if (IsExt(srcKind) && IsFatOrNtfs(dstKind)) {
        const int up = EAUpgrade(src_, VEXO_EA_STREAM_ATTR);
        char path[VEXO_EA_PATH_MAX];
        if ((up == 0 || up == 1) && EAPath(VEXO_EA_LAYOUT_FLAT, src_, VEXO_EA_STREAM_ATTR, path, sizeof path) == 0) {
            vexoea::UnlinkNoLinks(path, src_);
        }
        if (!copyFolder_ && EADirPath(VEXO_EA_LAYOUT_FOLDER, src_, path, sizeof path) == 0 && Exists(path)) {
            RemoveTree(path, src_);
        }
    }
    if (pair != Pair::kNeitherFat && !srcSide_.empty() && vexoea::UnlinkNoLinks(srcSide_.c_str(), src_) != 0 &&
        errno != ENOENT) {
        VLIBC_ERR(VLIBC_E_CHILD);
    }
}

int EaCopier::CopyFolder() {
    char srcFolder[VEXO_EA_PATH_MAX];
    if (EADirPath(VEXO_EA_LAYOUT_FOLDER, src_, srcFolder, sizeof srcFolder) != 0) {
        return -1;
    }
    if (!Exists(srcFolder)) {
        return 0;
    }
    srcInEaDir_ = srcFolder;
    char dstFolder[VEXO_EA_PATH_MAX];
    if (EAPrepareDir(VEXO_EA_LAYOUT_FOLDER, dst_, dstFolder, sizeof dstFolder) != 0) {
        if (move_) {
            // The folder that could not be copied stays at the source.
            EARemoveEmptyEADir(srcFolder);
            if (mediaIndex_) {
                VEXOIndexAdd(dst_, nullptr, VEXO_INDEX_DEL);
            }
            if (fileIndex_) {
                VEXOFindexAdd(src_, nullptr, VEXO_FINDEX_DEL);
            }
        }
        return -1;
    }
    // The share's users can plant entries in both "@eaDir" folders: neither folder is reached
    // through a link, and every file is moved or copied between the two open folders (a link
    // or FIFO in place of a destination file is replaced, never written through).
    std::unique_ptr<DIR, int (*)(DIR *)> dir(
        vlibc::OpenDirNoLinksBelow(srcFolder, vexoea::HolderLength(srcFolder, src_)), closedir);
    if (!dir) {
        VLIBC_LOG(LOG_ERR, "Failed to opendir %s, reason = %s.", srcFolder, strerror(errno));
        return -1;
    }
    const vlibc::UniqueFd to(vlibc::OpenNoLinksBelow(dstFolder, vexoea::HolderLength(dstFolder, dst_),
                                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!to) {
        VLIBC_LOG(LOG_ERR, "Failed to opendir %s, reason = %s.", dstFolder, strerror(errno));
        return -1;
    }
    const int from = dirfd(dir.get());
    // A move removes what it moved; an entry it could not move stays, and
    // with it the folder.
    bool kept = false;
    while (struct dirent *pEntry = readdir(dir.get())) {
        if (pEntry->d_type != DT_REG) {
            continue;
        }
        const char *szName = pEntry->d_name;
        int rc = -1;
        if (move_ && renameat(from, szName, to.get(), szName) == 0) {
            // Given its mode through its own descriptor, and only as a regular file with one
            // link: another name of a file elsewhere keeps the mode it has.
            // path-ok: a name in the folder opened without links, no link, no FIFO, checked below
            const vlibc::UniqueFd moved(openat(to.get(), szName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat st {};
            if (moved && fstat(moved.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
                (void)fchmod(moved.get(), 0777);
            }
            rc = 0;
        } else if (!move_ || errno == EXDEV) {
            rc = vexoea::CopyFileAt(from, szName, to.get(), szName, 0777);
            if (rc == 0 && move_ && unlinkat(from, szName, 0) != 0) {
                rc = -1;
            }
        }
        if (rc != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to cp -f %s. %m", (std::string(srcFolder) + "/" + szName).c_str());
            struct stat st {};
            kept = kept || (move_ && fstatat(from, szName, &st, AT_SYMLINK_NOFOLLOW) == 0);
            continue;
        }
    }
    dir.reset();
    if (move_ && !kept) {
        RemoveTree(srcFolder, src_);
    }
    return 0;
}

void EaCopier::TellIndexes() {
    if (move_) {
        if (!srcInEaDir_.empty()) {
            EARemoveEmptyEADir(srcInEaDir_.c_str());
        }
        if (mediaIndex_) {
            VEXOIndexAdd(dst_, src_, VEXO_INDEX_RENAME);
        }
        if (fileIndex_) {
            VEXOFindexAdd(src_, nullptr, VEXO_FINDEX_REMOVE);
            VEXOFindexAdd(dst_, nullptr, VEXO_FINDEX_MOVE_IN);
        }
        return;
    }
    if (mediaIndex_) {
        struct stat st {};
        // path-ok: decides only the kind named in the index queue line; nothing is opened or changed
        const bool folder = stat(dst_, &st) == 0 && S_ISDIR(st.st_mode);
        VEXOIndexAdd(dst_, nullptr, folder ? VEXO_INDEX_ADD_DIR : VEXO_INDEX_ADD);
    }
    if (fileIndex_) {
        VEXOFindexAdd(dst_, nullptr, VEXO_FINDEX_ADD);
    }
}

int EaCopier::Run(int srcKind, int dstKind) {
    if (Kinds(&srcKind, &dstKind) != 0) {
        return -1;
    }
    const Pair pair = PairOf(srcKind, dstKind);
    switch (Companion(pair)) {
        case Step::kDone:
            return 0;
        case Step::kFailed:
            return -1;
        case Step::kGoOn:
            break;
    }
    EACopyByFSType(src_, dst_, move_, srcKind, dstKind);
    if (move_) {
        MoveCleanUp(pair, srcKind, dstKind);
    }
    if (copyFolder_ && CopyFolder() != 0) {
        return -1;
    }
    TellIndexes();
    EAArchiveBitSet(dst_);
    return 0;
}

}  // namespace

extern "C" int VEXOEACopy(const char *szSrc, const char *szDst, int bMove, int bCopyFolder, int srcKind, int dstKind,
                          int bFileIndex, int bMediaIndex) try {
    if (!szSrc || !szDst) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    EaCopier copier(szSrc, szDst, bMove, bCopyFolder, bFileIndex, bMediaIndex);
    return copier.Run(srcKind, dstKind);
}
VLIBC_CATCH_ALL(-1)
