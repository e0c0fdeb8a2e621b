// Share data moves: copy into the destination volume's @tmp, move into place,
// and remove what is left, so that share data is never copied or removed in place.
#include <errno.h>
#include <ftw.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>

#include <string>

#include "copy_internal.h"
#include "ea_copy_internal.h"
#include "share_internal.h"
#include "vexo/copy.h"
#include "vexo/ea.h"
#include "vexo/share.h"
#include "vexo/share_move.h"
#include "vexo/volume.h"
#include "vlibc/proc.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("share_move");

namespace {

bool OnVolume(const char *sz) { return sz && strncmp(sz, "/volume", 7) == 0; }

bool IsFolder(const char *sz) {
    struct stat st;
    // path-ok: a share's folder or its parent in a volume's root folder, which only root writes
    return stat(sz, &st) == 0 && S_ISDIR(st.st_mode);
}

// The destination's volume root, its folder name, and its working copy "<root>/@tmp/<name>".
struct Dest {
    char root[4096];
    char name[4096];
    std::string work;  // <root>/@tmp
    std::string copy;  // <root>/@tmp/<name>
};

bool DestGet(const char *szDst, Dest &d) {
    if (VEXOShareVolPathGet(szDst, d.root, sizeof d.root) != 0 ||
        VEXOShareFolderNameGet(szDst, d.name, sizeof d.name) != 0) {
        return false;
    }
    d.work = std::string(d.root) + "/@tmp";
    d.copy = d.work + "/" + d.name;
    return true;
}

// The volume of a root must be known and writable.
bool VolumeWritable(const char *szRoot) {
    VEXOVOLINFO info;
    memset(&info, 0, sizeof info);
    if (VEXOMountVolInfoGet(szRoot, &info) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get volume info = %s, vexoerr=[0x%04X]", szRoot, VLIBCErrGet());
        VLIBC_ERR(VEXO_E_SHARE_NOVOLUME);
        return false;
    }
    if (!info.writable) {
        VLIBC_LOG(LOG_ERR, "%s is crashed", szRoot);
        VLIBC_ERR(VEXO_E_SHARE_ROFS);
        return false;
    }
    return true;
}

// The caller's options with the ACL copied and nothing moved (none given:
// the defaults of a copy without options).  The copy is strict: a share's old
// folder goes once it is copied, so an entry that cannot be copied fails the
// whole copy rather than being left behind.
struct CopyOptions {
    VEXO_COPY_OPTION opt{};
    explicit CopyOptions(const VEXO_COPY_OPTION *pOpt) {
        if (pOpt) {
            opt = *pOpt;
            opt.copyAcl = 1;
            opt.move = 0;
        }
        opt.strict = 1;
    }
};

// A share's tree copied for a move: strict, links made again as links.
int CopyTree(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt) {
    CopyOptions opt(pOpt);
    return vexocopy::CopyDirectory(szSrc, szDst, &opt.opt, true);
}

// Removes a working copy or a source; logs with the caller's text when the argument is refused.
void RemoveTree(const std::string &path, const char *szLogFmt) {
    if (SHAREIRemoveDir(path.c_str(), 0) == -1) {
        syslog(LOG_ERR, szLogFmt, kUnit, __LINE__, path.c_str());
    }
}

int CopyOut(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt) {
    Dest d;
    if (!OnVolume(szSrc) || !OnVolume(szDst)) {
        VLIBC_LOG(LOG_ERR, "Parameters error.");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!DestGet(szDst, d) || !VolumeWritable(d.root)) {
        return -1;
    }
    if (VEXOShareDestFolderSet(d.work.c_str(), 1, 0777) != 0 || !vexoshare::TmpFolderSticky(d.work.c_str())) {
        VLIBC_LOG(LOG_ERR, "Failed to mkdir = %s, vexoerr=[0x%04X]", d.work.c_str(), VLIBCErrGet());
        VLIBC_ERR(VEXO_E_SHARE_MKDIR);
        return -1;
    }
    if (SHAREIRemoveDir(d.copy.c_str(), 0) == -1) {
        VLIBC_LOG(LOG_ERR, "Failed to clean share at path : %s, vexoerr=[0x%04X]", d.copy.c_str(), VLIBCErrGet());
        VLIBC_ERR(VEXO_E_SHARE_RMDIR);
        return -1;
    }
    if (vexoshare::MoveRoomCheck(szSrc, szDst) != 1) {
        return -1;
    }
    if (CopyTree(szSrc, d.copy.c_str(), pOpt) != 0) {
        const int code = VLIBCErrGet();
        SHAREIRemoveDir(d.copy.c_str(), 0);
        VLIBC_LOG(LOG_ERR, "Failed to copy share to other volume:%s, szDestPath:%s, vexoerr=[0x%04X]", szSrc,
                  d.copy.c_str(), code);
        VLIBC_ERR(VEXO_E_SHARE_COPY);
        return -1;
    }
    return 0;
}

// Moves the folder at the destination into the working folder (where the
// working copy waits, so on the same file system) under a name of its own,
// its Mac metadata with it.
bool MoveAside(const char *szDst, const Dest &d, std::string &aside) {
    const std::string base = d.copy + "." + std::to_string(static_cast<long>(time(nullptr)));
    aside = base;
    struct stat st;
    // path-ok: lstat: picks a free name in the volume's root folder, which only root writes
    for (int n = 1; lstat(aside.c_str(), &st) == 0; ++n) {
        aside = base + "-" + std::to_string(n);
    }
    // path-ok: the share's folder in its volume's root (root's alone), moved aside into the working folder
    if (rename(szDst, aside.c_str()) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to move %s aside to %s, errno=%d/%m", szDst, aside.c_str(), errno);
        aside.clear();
        return false;
    }
    VEXOEACopy(szDst, aside.c_str(), 1, 0, -1, -1, 0, 0);
    return true;
}

// Puts a destination folder that was moved aside back in its place.
void PutBack(const std::string &aside, const char *szDst) {
    // path-ok: the share's folder in its volume's root (root's alone), put back from the working folder
    if (rename(aside.c_str(), szDst) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to put %s back to %s, errno=%d/%m", aside.c_str(), szDst, errno);
        return;
    }
    VEXOEACopy(aside.c_str(), szDst, 1, 0, -1, -1, 0, 0);
}

// The folder name "mysql" below "@database": its parent must be a folder.
bool DatabaseFolder(const char *szDst, const Dest &d) { return strcmp(d.name, "mysql") == 0 && strstr(szDst, "@database"); }

bool DatabaseParentSet(const char *szDst) {
    std::string parent(szDst, strrchr(szDst, '/') - szDst);
    if (IsFolder(parent.c_str())) {
        return true;
    }
    unlink(parent.c_str());  // path-ok: the database share's parent in its volume's root folder, which only root writes
    // path-ok: the database share's parent in its volume's root folder, which only root writes
    if (mkdir(parent.c_str(), 0700) != 0) {
        const int err = errno;
        VLIBC_ERR(err == ENOSPC ? VEXO_E_SHARE_NOSPACE : VEXO_E_SHARE_MKDIR);
        VLIBC_LOG(LOG_ERR, "Failed to mkdir : %s , reason=%m", parent.c_str());
        VLIBC_LOG(LOG_ERR, "Failed to clean share at path : %s, vexoerr=[0x%04X]", szDst, VLIBCErrGet());
        VLIBC_ERR(VEXO_E_SHARE_RMDIR);
        return false;
    }
    return true;
}

// The working copy takes the destination's place.  A folder already there is
// moved aside into its volume's @tmp first and removed only once the working
// copy is in: when the destination is the source itself (a share decrypted in
// place) it may be the only other copy of the data.
int MoveIn(const char *szSrc, const char *szDst) {
    Dest d;
    if (!OnVolume(szSrc) || !OnVolume(szDst)) {
        VLIBC_LOG(LOG_ERR, "Parameters error.");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!DestGet(szDst, d)) {
        return -1;
    }
    std::string aside;
    if (IsFolder(szDst) && !MoveAside(szDst, d, aside)) {
        VLIBC_LOG(LOG_ERR, "Failed to clean share at path : %s, vexoerr=[0x%04X]", szDst, VLIBCErrGet());
        VLIBC_ERR(VEXO_E_SHARE_RMDIR);
        return -1;
    }
    const bool db = DatabaseFolder(szDst, d);
    if (db && !DatabaseParentSet(szDst)) {
        if (!aside.empty()) {
            PutBack(aside, szDst);
        }
        return -1;
    }
    // path-ok: the share's folder in its volume's root (root's alone), from the working folder beside it
    if (rename(d.copy.c_str(), szDst) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to change share to other volume:%s, szDestPath:%s, errno=%d/%m", d.copy.c_str(),
                  szDst, errno);
        if (!aside.empty()) {
            PutBack(aside, szDst);
        }
        VLIBC_ERR(VEXO_E_SHARE_MOVE);
        return -1;
    }
    if (!aside.empty()) {
        SHAREIRemoveDir(aside.c_str(), 0);
    }
    if (VEXOEARename(d.copy.c_str(), szDst, -1, nullptr) < 0) {
        return -1;
    }
    if (db) {
        chmod(szDst, 0700);  // path-ok: the share's folder in its volume's root (root's alone)
    } else {
        chmod(szDst, 0777);  // path-ok: the share's folder in its volume's root (root's alone)
        // The tool gets both share folders as root opens them, never their names.
        if (vexoea::AclToolRunOnFolders("-copy", szSrc, szDst) != 0) {
            VLIBC_LOG(LOG_ERR, "Failed to copy ACL from [%s] to [%s]", szSrc, szDst);
        }
    }
    VLIBC_LOG(LOG_DEBUG, "[%s][%s]", szSrc, szDst);
    if (strcmp(szSrc, szDst) != 0) {
        RemoveTree(szSrc, "%s:%d Failed to remove the dir which path=%s and type=[0]");
    }
    return 0;
}

int RemoveWorkingCopy(const char *szDst) {
    Dest d;
    if (!szDst || !DestGet(szDst, d)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    RemoveTree(d.copy, "%s:%d Failed to remove the dir which path =%s and type = [0]");
    return 0;
}

int CopyThrough(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt) {
    if (CopyOut(szSrc, szDst, pOpt) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to Copy share's data to @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc,
                  szDst, VLIBCErrGet());
        return -1;
    }
    if (MoveIn(szSrc, szDst) != 0) {
        const int code = VLIBCErrGet();
        VLIBC_LOG(LOG_ERR, "Failed to move share's data from @tmp: oldpath = %s , newpath = %s, errno=0x%X\n", szSrc,
                  szDst, code);
        // The working copy goes only while the source still holds the data elsewhere.
        if (strcmp(szSrc, szDst) != 0 && IsFolder(szSrc)) {
            RemoveWorkingCopy(szDst);
        }
        VLIBCErrCodeSet(code);
        return -1;
    }
    return 0;
}

int CopyStraight(const char *szSrc, const char *szDst, const VEXO_COPY_OPTION *pOpt) {
    if (!szSrc || !szDst) {
        VLIBC_LOG(LOG_ERR, "Parameters error.");
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (!OnVolume(szSrc) || !OnVolume(szDst)) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    Dest d;
    if (!DestGet(szDst, d) || !VolumeWritable(d.root)) {
        return -1;
    }
    if (vexoshare::MoveRoomCheck(szSrc, szDst) != 1) {
        return -1;
    }
    if (CopyTree(szSrc, szDst, pOpt) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to copy share to other volume:%s, szDestPath:%s, vexoerr=[0x%04X]", szSrc, szDst,
                  VLIBCErrGet());
        VLIBC_ERR(VEXO_E_SHARE_COPY);
        return -1;
    }
    char moved[4096];
    if (VEXOShareMove2Tmp(szSrc, moved, sizeof moved) != 0) {
        VLIBC_LOG(LOG_ERR, "Move %s to @tmp failed. vexoerr=0x%04x", szSrc, VLIBCErrGet());
        return 0;
    }
    RemoveTree(moved, "%s:%d Failed to remove the dir which path=%s and type = [0]");
    return 0;
}

}  // namespace

namespace vexoshare {

int MoveRoomCheck(const char *szSrc, const char *szDst) {
    char root[4096];
    if (VEXOShareVolPathGet(szDst, root, sizeof root) != 0) {
        return -1;
    }
    struct statvfs vfs;
    if (statvfs(root, &vfs) != 0) {  // path-ok: the volume's mount point, which only root changes: free space only
        VLIBC_LOG(LOG_ERR, "Failed to get the free space of %s, errno=%d/%m", root, errno);
        VLIBC_ERR(VLIBC_E_STAT);
        return -1;
    }
    // Every file takes whole blocks of the destination, every other entry one.
    const uint64_t block = vfs.f_frsize ? vfs.f_frsize : 4096;
    const uint64_t room = static_cast<uint64_t>(vfs.f_bavail) * block;
    // The source is a share's tree: it is walked from descriptors, no link followed or entered.
    uint64_t need = block;
    int failure = 0;
    const int walk = WalkNoLinks(szSrc, [&](const char *, const struct stat *pSt, int type, struct FTW *pFtw) {
        if (type == FTW_NS && errno == ENOENT) {
            return 0;  // gone since it was listed
        }
        if (type == FTW_NS || type == FTW_DNR) {
            failure = errno;
            return 1;
        }
        if (pFtw->level > 0) {
            need += S_ISREG(pSt->st_mode) ? (uint64_t(pSt->st_size) + block - 1) / block * block : block;
        }
        return 0;
    });
    if (walk != 0) {
        const int err = walk < 0 ? errno : failure;
        VLIBC_LOG(LOG_ERR, "Failed to measure %s: %s", szSrc, strerror(err));
        VLIBC_ERR(VLIBC_E_STAT);
        return -1;
    }
    if (need > room) {
        VLIBC_LOG(LOG_ERR, "Not enough space in %s for %s: %llu bytes needed, %llu free", root, szSrc,
                  static_cast<unsigned long long>(need), static_cast<unsigned long long>(room));
        VLIBC_ERR(VEXO_E_SHARE_NOSPACE);
        return 0;
    }
    return 1;
}

}  // namespace vexoshare

extern "C" int VEXOShareMove(const char *szSrc, const char *szDst, int step, const VEXO_COPY_OPTION *pOpt) try {
    const mode_t old = umask(0);
    vlibc::ScopeExit restore([old] { umask(old); });
    switch (step) {
    case VEXO_SHARE_MOVE_COPY:
        return CopyOut(szSrc, szDst, pOpt);
    case VEXO_SHARE_MOVE_IN:
        return MoveIn(szSrc, szDst);
    case VEXO_SHARE_MOVE_THROUGH:
        return CopyThrough(szSrc, szDst, pOpt);
    case VEXO_SHARE_MOVE_CLEAN:
        return RemoveWorkingCopy(szDst);
    case VEXO_SHARE_MOVE_STRAIGHT:
        return CopyStraight(szSrc, szDst, pOpt);
    default:
        return -1;
    }
}
VLIBC_CATCH_ALL(-1)
