// Removing all metadata of a path.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ea_copy_internal.h"
#include "vexo/ea.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vexo/fs.h"
#include "vexo/index.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_remove");

namespace {

// Set for the length of VEXOEARemoveRFork: the flat layout keeps its attribute stream.
bool g_keepAttrStream = false;

bool EntryExists(const char *szPath) {
    struct stat st {};
    // path-ok: lstat: decides only whether there is an entry; the removal goes from its holder without links
    return lstat(szPath, &st) == 0;
}

// The folder whose file system decides what the metadata of the path is.
int KindOfHolder(const char *szPath) {
    std::string holder(szPath);
    const size_t slash = holder.rfind('/');
    if (slash != std::string::npos) {
        holder.erase(slash == 0 ? 1 : slash);
    } else if (!EntryExists(szPath)) {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            VLIBC_LOG(LOG_ERR, "Fail to getcwd. %m");
            return -2;
        }
        holder = cwd;
    }
    const int kind = VEXOGetFSType(holder.c_str(), 1);
    if (kind < 0) {
        VLIBC_ERR(VLIBC_E_CHILD);
    }
    return kind;
}

}  // namespace

extern "C" int EARemoveEmptyEADir(const char *szPath) try {
    if (!szPath) {
        return -1;
    }
    std::string dir(szPath);
    const size_t at = dir.find(VEXO_EA_DIR);
    if (at == std::string::npos) {
        return -1;
    }
    dir.erase(at + strlen(VEXO_EA_DIR));
    // The share's users can plant a link in place of "@eaDir" or of a folder on the way to it:
    // none below the share's folder is followed.
    const size_t holder = std::min(vexoea::ShareLength(dir.c_str()), vlibc::FolderLength(dir.c_str()));
    std::unique_ptr<DIR, int (*)(DIR *)> d(vlibc::OpenDirNoLinksBelow(dir.c_str(), holder), closedir);
    if (!d) {
        if (errno == ENOENT) {
            return 0;
        }
        VLIBC_LOG(LOG_ERR, "Failed to opendir %s, reason=%m.\n", dir.c_str());
        return -1;
    }
    bool cover = false;
    while (const char *szName = EADirNextName(d.get())) {
        struct stat st {};
        if (strcmp(szName, ".cover") != 0 || fstatat(dirfd(d.get()), szName, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
            return -1;
        }
        cover = true;
    }
    if (cover) {
        unlinkat(dirfd(d.get()), ".cover", 0);
    }
    d.reset();
    return vexoea::RmdirNoLinks(dir.c_str()) == 0 ? 0 : -1;
} VLIBC_CATCH_ALL(-1)

extern "C" int EARemovePath(int layout, const char *szPath) try {
    char dir[VEXO_EA_PATH_MAX];
    if (EADirPath(layout, szPath, dir, sizeof dir) != 0) {
        return -1;
    }
    if (!EntryExists(dir)) {
        return 0;
    }
    if (layout == VEXO_EA_LAYOUT_FOLDER) {
        // Neither "@eaDir" nor the file's folder in it is reached through a link, and the
        // entries go from the folder that was opened.
        std::unique_ptr<DIR, int (*)(DIR *)> d(
            vlibc::OpenDirNoLinksBelow(dir, vexoea::HolderLength(dir, szPath)), closedir);
        if (!d) {
            VLIBC_ERR(VLIBC_E_OPEN);
            return 0;
        }
        while (const char *szName = EADirNextName(d.get())) {
            const std::string entry = std::string(dir) + "/" + szName;
            if (unlinkat(dirfd(d.get()), szName, 0) != 0) {
                VLIBC_LOG(LOG_ERR, "Fail to remove %s. %m", entry.c_str());
                return -1;
            }
        }
        d.reset();
        if (vexoea::RmdirNoLinks(dir, szPath) != 0) {
            VLIBC_ERR(VEXO_E_EA_REMOVE);
            return -1;
        }
        EARemoveEmptyEADir(dir);
        return 0;
    }
    if (layout != VEXO_EA_LAYOUT_FLAT) {
        return 0;
    }
    char stream[VEXO_EA_PATH_MAX];
    const char *streams[] = {VEXO_EA_STREAM_RESOURCE, g_keepAttrStream ? nullptr : VEXO_EA_STREAM_ATTR};
    for (const char *szStream : streams) {
        if (!szStream) {
            continue;
        }
        if (EAPath(layout, szPath, szStream, stream, sizeof stream) != 0) {
            VLIBC_ERR(VEXO_E_EA_REMOVE);
            return -1;
        }
        // Removed from "@eaDir" as it is: a link there holds no stream of this file.
        const std::string folder(stream, vlibc::FolderLength(stream));
        const size_t trusted = vexoea::HolderLength(folder.c_str(), szPath);
        const vlibc::UniqueFd eaDir(
            vlibc::OpenNoLinksBelow(folder.c_str(), trusted, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!eaDir) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
                continue;
            }
            VLIBC_ERR(VEXO_E_EA_REMOVE);
            return -1;
        }
        if (unlinkat(eaDir.get(), stream + folder.size() + 1, 0) != 0 && errno != ENOENT && errno != ENOTDIR) {
            VLIBC_ERR(VEXO_E_EA_REMOVE);
            return -1;
        }
    }
    EARemoveEmptyEADir(stream);
    return 0;
} VLIBC_CATCH_ALL(-1)

extern "C" int VEXOEARemove(const char *szPath, int fsType, const VEXO_EA_INDEX_OPTION *pOption) {
    if (!szPath) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    if (fsType == -1) {
        fsType = KindOfHolder(szPath);
        if (fsType < 0) {
            return -1;
        }
    }
    int rc = 0;
    const bool companions = fsType == FS_TYPE_VFAT || fsType == FS_TYPE_NTFS;
    if (companions) {
        char ad[VEXO_EA_PATH_MAX];
        if (EAAdPath(szPath, ad, sizeof ad) != 0) {
            // A name too long for a companion has none.
            rc = VLIBCErrGet() == VEXO_E_EA_TOO_LONG ? 0 : -1;
        } else if (vexoea::UnlinkNoLinks(ad, szPath) != 0 && errno != ENOENT) {
            VLIBC_ERR(VEXO_E_EA_REMOVE);
            rc = -1;
        } else {
            EARemovePath(VEXO_EA_LAYOUT_FOLDER, szPath);
        }
    } else if (fsType != FS_TYPE_HFSPLUS) {
        // Both layouts are asked even when the first fails.
        const int folder = EARemovePath(VEXO_EA_LAYOUT_FOLDER, szPath);
        const int flat = EARemovePath(VEXO_EA_LAYOUT_FLAT, szPath);
        rc = folder == 0 && flat == 0 ? 0 : -1;
    }
    if (!pOption || pOption->mediaIndex == 1) {
        VEXOIndexAdd(szPath, nullptr, VEXO_INDEX_DEL_DIR);
    }
    if (!pOption || pOption->fileIndex == 1) {
        VEXOFindexAdd(szPath, nullptr, VEXO_FINDEX_REMOVE);
    }
    if (!companions && fsType != FS_TYPE_HFSPLUS) {
        EAArchiveBitSet(szPath);
    }
    return rc;
}

extern "C" int VEXOEARemoveRFork(const char *szPath, int fsType) {
    g_keepAttrStream = true;
    const int rc = VEXOEARemove(szPath, fsType, nullptr);
    g_keepAttrStream = false;
    return rc;
}
