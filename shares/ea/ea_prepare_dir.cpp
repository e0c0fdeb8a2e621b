// Making sure a destination has its "@eaDir", or a fresh per-file folder.
//
// The share's users can put a link at "@eaDir" or at the file's name in it: the folders are
// reached from the destination's folder without a link, an old per-file folder is removed from
// the descriptor of the "@eaDir" that holds it, and nothing is removed or made elsewhere.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "account_internal.h"
#include "ea_copy_internal.h"
#include "vexo/ea.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

VLIBC_UNIT("ea_prepare_dir");

namespace {

// Makes a folder as EAMkdir does (as root), from the open folder that holds it.
int MakeAsRoot(int dirFd, const char *szName, vlibc::UniqueFd *pFd) {
    vexoacct::RootEuid root(false);
    if (!root.root()) {
        VLIBC_ERR(VEXO_E_EA_MKDIR);
        return -1;
    }
    return vexoea::EAMkdirOne(dirFd, szName, pFd);
}

}  // namespace

extern "C" int EAPrepareDir(int layout, const char *szPath, char *szOut, int cbOut) try {
    if (!szPath || !szOut || cbOut <= 0) {
        return -1;
    }
    if (EADirPath(layout, szPath, szOut, cbOut) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get EA path of %s.\n", szPath);
        return -1;
    }
    const std::string eaDir = layout == VEXO_EA_LAYOUT_FLAT ? std::string(szOut)
                                                             : std::string(szOut, vlibc::FolderLength(szOut));
    std::string eaName;
    const vlibc::UniqueFd holder = vexoea::OpenHolder(eaDir.c_str(), &eaName, szPath);
    if (!holder) {
        VLIBC_ERR(VEXO_E_EA_MKDIR);
        return -1;
    }
    struct stat st {};
    const bool there = fstatat(holder.get(), eaName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (layout == VEXO_EA_LAYOUT_FLAT) {
        return there ? 0 : MakeAsRoot(holder.get(), eaName.c_str(), nullptr);
    }
    vlibc::UniqueFd folder;
    if (MakeAsRoot(holder.get(), eaName.c_str(), &folder) != 0) {
        if (there) {
            // "@eaDir" is there but no folder of its own (a link): what it leads to stays.
            VLIBC_LOG(LOG_ERR, "Failed to rm -rf %s.\n", szOut);
        }
        return -1;
    }
    const char *szName = szOut + eaDir.size() + 1;
    if (fstatat(folder.get(), szName, &st, AT_SYMLINK_NOFOLLOW) == 0 && !vexoea::RemoveAt(folder.get(), szName)) {
        VLIBC_LOG(LOG_ERR, "Failed to rm -rf %s.\n", szOut);
        return -1;
    }
    return MakeAsRoot(folder.get(), szName, nullptr);
} VLIBC_CATCH_ALL(-1)
