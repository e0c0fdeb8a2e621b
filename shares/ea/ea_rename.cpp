// Moving all metadata of a path that gets a new name.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "ea_copy_internal.h"
#include "platform/dosattr.h"
#include "vexo/ea.h"
#include "vexo/fs.h"
#include "vexo/index.h"
#include "vlibc/proc.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_rename");

namespace {

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The companion "._<name>" follows the file on FAT and NTFS; failures end it quietly.
void RenameCompanion(const char *szOldPath, const char *szNewPath) {
    char oldAd[VEXO_EA_PATH_MAX];
    char newAd[VEXO_EA_PATH_MAX];
    if (EAAdPath(szOldPath, oldAd, sizeof oldAd) != 0 || EAAdPath(szNewPath, newAd, sizeof newAd) != 0) {
        return;
    }
    // Both companions are reached from their folders, opened without a link below the share's.
    std::string oldName;
    std::string newName;
    const vlibc::UniqueFd from = vexoea::OpenHolder(oldAd, &oldName, szOldPath);
    const vlibc::UniqueFd to = from ? vexoea::OpenHolder(newAd, &newName, szNewPath) : vlibc::UniqueFd();
    struct stat oldSt {};
    if (!to || fstatat(from.get(), oldName.c_str(), &oldSt, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    struct stat newSt {};
    if (fstatat(to.get(), newName.c_str(), &newSt, AT_SYMLINK_NOFOLLOW) == 0 && !SameFile(oldSt, newSt) &&
        unlinkat(to.get(), newName.c_str(), 0) != 0) {
        return;
    }
    if (renameat(from.get(), oldName.c_str(), to.get(), newName.c_str()) == 0) {
        EARenameStream(VEXO_EA_LAYOUT_FOLDER, szOldPath, szNewPath, nullptr);
    }
}

}  // namespace

extern "C" int EARenameStream(int layout, const char *szOldPath, const char *szNewPath, const char *szStream) {
    if (!szOldPath || !szNewPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    char oldPath[VEXO_EA_PATH_MAX];
    char newPath[VEXO_EA_PATH_MAX];
    struct stat oldSt {};
    if (layout == VEXO_EA_LAYOUT_FOLDER) {
        if (EADirPath(layout, szOldPath, oldPath, sizeof oldPath) != 0 ||
            EADirPath(layout, szNewPath, newPath, sizeof newPath) != 0) {
            return -1;
        }
        // path-ok: lstat: decides only whether the metadata folder exists; the rename goes between holders
        if (lstat(oldPath, &oldSt) != 0) {
            return 0;
        }
    } else if (layout == VEXO_EA_LAYOUT_FLAT && szStream) {
        const int up = EAUpgrade(szOldPath, szStream);
        if (up == 2) {
            return 0;
        }
        if (up < 0 || EAPath(layout, szOldPath, szStream, oldPath, sizeof oldPath) != 0 ||
            EAPath(layout, szNewPath, szStream, newPath, sizeof newPath) != 0) {
            return -1;
        }
    } else {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    struct stat newSt {};
    // path-ok: lstat: an identity check of two names of one file; the rename goes between holders
    if (layout == VEXO_EA_LAYOUT_FOLDER && lstat(newPath, &newSt) == 0) {
        // A rename between two names of one file (only the case differs on a
        // caseless volume) keeps the destination's metadata: it is the same.
        if (!SameFile(oldSt, newSt) && EARemovePath(VEXO_EA_LAYOUT_FOLDER, szNewPath) != 0) {
            return -1;
        }
    } else {
        std::string holder(newPath);
        holder.erase(holder.rfind('/'));
        if (EAMkdir(0, holder.c_str()) != 0) {
            return -1;
        }
    }
    if (vexoea::RenameNoLinks(oldPath, szOldPath, newPath, szNewPath) != 0) {
        // Across file systems: mv gets the names in the folders root opened, a link at the new
        // name is replaced like any file, never entered as a folder.
        if (errno != EXDEV || vexoea::MoveAcrossNoLinks("-T", oldPath, szOldPath, newPath, szNewPath) != 0) {
            VLIBC_ERR(VLIBC_E_RENAME);
            return -1;
        }
    }
    EARemoveEmptyEADir(oldPath);
    return 0;
}

extern "C" int EAArchiveBitSet(const char *szPath) {
    // No link at the name or on the way to it below the share's folder is followed and a FIFO
    // not waited for: only the file or folder itself gets the bit.
    std::string name;
    const vlibc::UniqueFd holder = vexoea::OpenHolder(szPath, &name);
    // path-ok: a name in the folder opened without links, no link, no FIFO, checked below
    vlibc::UniqueFd fd(holder ? openat(holder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                              : -1);
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        return -1;
    }
    return platform::DosAttrFcntl(fd.get(), platform::kDosArchiveSet);
}

extern "C" int VEXOEARename(const char *szOldPath, const char *szNewPath, int fsType,
                            const VEXO_EA_INDEX_OPTION *pOption) {
    if (!szOldPath || !szNewPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (fsType == -1) {
        fsType = VEXOGetFSType(szNewPath, 1);
        if (fsType < 0) {
            VLIBC_LOG(LOG_ERR, "Fail to detect FileSystem type. Need ABSOLUTE PATH.");
            return -1;
        }
    }
    const bool companions = fsType == FS_TYPE_VFAT || fsType == FS_TYPE_NTFS;
    int rc = 0;
    if (companions) {
        RenameCompanion(szOldPath, szNewPath);
    } else {
        rc = EARenameStream(VEXO_EA_LAYOUT_FLAT, szOldPath, szNewPath, VEXO_EA_STREAM_RESOURCE) +
             EARenameStream(VEXO_EA_LAYOUT_FLAT, szOldPath, szNewPath, VEXO_EA_STREAM_ATTR) +
             EARenameStream(VEXO_EA_LAYOUT_FOLDER, szOldPath, szNewPath, nullptr);
    }
    if (!pOption || pOption->mediaIndex == 1) {
        VEXOIndexAdd(szNewPath, szOldPath, VEXO_INDEX_RENAME);
    }
    if (!pOption || pOption->fileIndex == 1) {
        VEXOFindexAdd(szNewPath, szOldPath, VEXO_FINDEX_RENAME);
    }
    if (!companions) {
        EAArchiveBitSet(szNewPath);
    }
    return rc;
}
