// Switching the file indexing of a share on or off: its index database, its
// queue and the file-index daemon.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vlibc/impl/child.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "share_internal.h"
#include "vexo/ea.h"
#include "vexo/index.h"

VLIBC_UNIT("share_findex_set");

namespace {

constexpr char kSqlite[] = "/usr/vexo/bin/sqlite3";
constexpr char kSchema[] = "/usr/vexo/etc.defaults/fileindex.sql";

// The length of path's volume folder ("/volume1" of "/volume1/@eaDir/photo/..."): below it, in
// the share's metadata folder that its users may write, no link is followed.
size_t VolumeLength(const char *path) {
    const char *meta = strstr(path, "/@eaDir/");
    return meta ? static_cast<size_t>(meta - path) : 0;
}

// Removes one of the share's index files from a descriptor of its folder, reached without links
// below its volume (a folder of its name only when empty): true when it is gone, or when a link
// or a file stands on the way (what a link leads to is not the share's).
bool RemoveIndexFile(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = path.substr(0, slash), name = path.substr(slash + 1);
    vlibc::UniqueFd folder(
        vlibc::OpenNoLinksBelow(dir.c_str(), VolumeLength(path.c_str()), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder && (errno == ELOOP || errno == ENOTDIR)) {
        // Nothing of the share's stands below a link (or a file): it is never followed.
        VLIBC_LOG(LOG_WARNING, "No folder on the way to [%s]: nothing removed", path.c_str());
        return true;
    }
    if (!folder) {
        return errno == ENOENT;
    }
    return unlinkat(folder.get(), name.c_str(), 0) == 0 || errno == ENOENT ||
           (errno == EISDIR && unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0);
}

int On(const char *szName, const VEXO_SHARE *pShare) {
    char db[VEXO_EA_PATH_MAX];
    if (VEXOShareFindexDBPathGet(szName, db, sizeof db) <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get the index database path of share [%s]", szName);
        return -1;
    }
    RemoveIndexFile(db);
    const std::string dbPath(db);
    const std::string dir = dbPath.substr(0, dbPath.rfind('/'));
    vlibc::UniqueFd have(
        vlibc::OpenNoLinksBelow(dir.c_str(), VolumeLength(db), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!have) {
        RemoveIndexFile(dir);
        if (EAMkdir(1, dir.c_str()) != 0 ||
            !(have = vlibc::OpenNoLinksBelow(dir.c_str(), VolumeLength(db), O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
            VLIBC_LOG(LOG_ERR, "Failed to mkdir [%s]" VLIBC_ERR_FMT, dir.c_str(), VLIBC_ERR_ARGS);
            return -1;
        }
    }
    // The database path comes from the share path, which may hold any byte:
    // the tool runs without a shell (never as "/usr/vexo/bin/sqlite3 \"%s\" < %s")
    // and reads the statements on its standard input.  It reaches the folder through this
    // process's descriptor of it, never again by the path a share's user may change.
    vlibc::ProcRedirect redirect = vlibc::kRedirectQuiet;
    redirect.in = kSchema;
    const std::string viaFolder = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(have.get()) +
                                  dbPath.substr(dbPath.rfind('/'));
    const char *argv[] = {kSqlite, viaFolder.c_str(), nullptr};
    if (vlibc::ProcExitStatus(vlibc::ProcSpawn(argv, redirect)) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to create the index database [%s]", db);
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    // The share's metadata folder is open to its users: the mode goes to the database the tool
    // made, reached from the volume's folder without links, never to what a link there names.
    vlibc::UniqueFd made(vlibc::OpenNoLinksBelow(db, VolumeLength(db), O_RDONLY | O_CLOEXEC));
    if (!made || fchmod(made.get(), 0777) != 0) {
        VLIBC_LOG(LOG_ERR, "Failed to give the index database [%s] its mode, errno=%d/%m", db, errno);
    }
    VEXOFindexAdd(pShare->szPath, nullptr, VEXO_FINDEX_REINDEX);
    return VEXOFindexNotify(szName, VEXO_FINDEX_OP_ENABLE) == 0 ? 0 : -1;
}

int Off(const char *szName) {
    char db[VEXO_EA_PATH_MAX], queue[VEXO_EA_PATH_MAX];
    VEXOFindexNotify(szName, VEXO_FINDEX_OP_DISABLE);
    if (VEXOShareFindexDBPathGet(szName, db, sizeof db) <= 0 ||
        VEXOShareFindexQueuePathGet(szName, queue, sizeof queue) <= 0) {
        VLIBC_LOG(LOG_ERR, "Failed to get the index paths of share [%s]", szName);
        return -1;
    }
    const std::string journal = std::string(db) + "-journal", work = std::string(queue) + ".tmp";
    bool removed = true;
    for (const std::string &path : {std::string(db), journal, std::string(queue), work}) {
        removed = RemoveIndexFile(path) && removed;
    }
    if (!removed) {
        VLIBC_LOG(LOG_ERR, "Failed to remove the index of share [%s]", szName);
        VLIBC_ERR(VLIBC_E_CHILD);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int VEXOShareFindexSet(int mode, const char *szName) try {
    VLIBC_CHECK_ARG(((void *)0) != szName, -1);
    if (!VEXOFindexIsSupported()) {
        VLIBC_ERR(VEXO_E_FINDEX_UNSUPPORTED);
        return -1;
    }
    vlibc::UniqueMalloc<VEXO_SHARE> share;
    if (VEXOShareGet(szName, share.addr()) != 0) {
        return -1;
    }
    const char *path = vexoshare::Str(share.get()->szPath);
    if (vexoshare::OnRemovableVolume(path)) {
        VLIBC_LOG(LOG_ERR, "File indexing is not for share [%s] on %s", szName, path);
        VLIBC_ERR(VLIBC_E_NOTSUPPORTED);
        return -1;
    }
    return mode == 1 ? On(szName, share.get()) : Off(szName);
}
VLIBC_CATCH_ALL(-1)
